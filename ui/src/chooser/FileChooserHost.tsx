import { useEffect, useRef, useState } from "react";
import { registerChooserPresenter, type ChooserRequest } from "./chooserHost.ts";
import { FileChooser, type ListFolder } from "./FileChooser.tsx";

interface Queued {
  id: number;
  request: ChooserRequest;
}

/**
 * Mounted once by the window: shows the page's chooser for each file dialog asked of the
 * browser shell, one at a time in the order asked.
 */
export function FileChooserHost({ list }: { list?: ListFolder }) {
  const [queue, setQueue] = useState<Queued[]>([]);
  const next = useRef(0);
  const pending = useRef<Queued[]>([]);
  pending.current = queue;

  useEffect(() => {
    const off = registerChooserPresenter((request) => {
      next.current += 1;
      const id = next.current;
      setQueue((q) => [...q, { id, request }]);
    });
    return () => {
      off();
      // Nobody is left to answer: the callers see a cancel.
      for (const { request } of pending.current) request.answer(null);
    };
  }, []);

  const current = queue[0];
  if (!current) return null;
  return (
    <FileChooser
      key={current.id}
      request={current.request}
      list={list}
      onDone={(answer) => {
        current.request.answer(answer);
        setQueue((q) => q.filter((item) => item.id !== current.id));
      }}
    />
  );
}
