// The job list a page shows, fetched again on every applied load (`version`);
// an answer that arrives after the page moved on is dropped.
import { useLayoutEffect, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { JobView } from "../backend/types";
import { use_arrival } from "../state/store";

export function use_jobs(reviewOnly: boolean, version: number, onError: (text: string) => void): JobView[] | null {
  const backend = useBackend();
  const [jobs, setJobs] = useState<JobView[] | null>(null);
  // The list is the page's content: a place in it comes back once it is
  // drawn, or once its first load has failed.
  const [failed, setFailed] = useState(false);
  use_arrival(jobs !== null || failed);
  // Asked as soon as the page is in the document, not after its first
  // frame: the answer is what the page is opened for.
  useLayoutEffect(() => {
    let current = true;
    backend.api.jobs(reviewOnly).then(
      (list) => current && setJobs(list),
      (e) => {
        if (!current) return;
        setFailed(true);
        onError(error_text(e));
      },
    );
    return () => {
      current = false;
    };
  }, [version]);
  return jobs;
}
