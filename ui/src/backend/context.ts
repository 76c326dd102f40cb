// Views take the back end from this context and never import the bridge, so
// a test renders any view against the fake of backend/fake.ts.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Backend } from "./backend";

export const BackendContext = createContext<Backend | null>(null);

export function useBackend(): Backend {
  const backend = useContext(BackendContext);
  if (!backend) throw new Error("useBackend outside a BackendContext provider");
  return backend;
}
