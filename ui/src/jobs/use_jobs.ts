// The job list a page shows, fetched again on every applied load (`version`);
// an answer that arrives after the page moved on is dropped.
import { useLayoutEffect, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { JobView } from "../backend/types";

export function use_jobs(reviewOnly: boolean, version: number, onError: (text: string) => void): JobView[] | null {
  const backend = useBackend();
  const [jobs, setJobs] = useState<JobView[] | null>(null);
  // Asked as soon as the page is in the document, not after its first
  // frame: the answer is what the page is opened for.
  useLayoutEffect(() => {
    let current = true;
    backend.api.jobs(reviewOnly).then(
      (list) => current && setJobs(list),
      (e) => current && onError(error_text(e)),
    );
    return () => {
      current = false;
    };
  }, [version]);
  return jobs;
}
