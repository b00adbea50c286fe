import { ChevronRight, Sparkles, X } from "lucide-react";
import { pickLocalized } from "../prefs/preferences.ts";
import { ONBOARDING_TASKS, type OnboardingController, type OnboardingTaskId } from "./useOnboarding.ts";
import "./onboarding.css";

const RING_RADIUS = 5.5;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

export interface OnboardingChecklistProps {
  controller: Pick<OnboardingController, "checklist" | "doneCount" | "totalCount" | "finishing" | "newlyCompletedIds" | "hideChecklist">;
  language: string;
  onRunTask(task: OnboardingTaskId): void;
}

/** The "getting started" list at the foot of the sidebar. */
export function OnboardingChecklist({ controller, language, onRunTask }: OnboardingChecklistProps) {
  const { checklist, doneCount, totalCount, finishing, newlyCompletedIds } = controller;
  if (checklist.hidden && !finishing) return null;
  const t = (zh: string, en: string) => pickLocalized(language, zh, en);
  return (
    <section className={`onboarding-checklist${finishing ? " is-finishing" : ""}`} aria-label={t("上手清单", "Getting Started")}>
      <header className="onboarding-checklist__head">
        <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" className="onboarding-ring">
          <circle cx="7" cy="7" r={RING_RADIUS} className="onboarding-ring__track" />
          <circle
            cx="7"
            cy="7"
            r={RING_RADIUS}
            className="onboarding-ring__arc"
            strokeDasharray={RING_LENGTH}
            strokeDashoffset={RING_LENGTH * (1 - doneCount / totalCount)}
          />
        </svg>
        <span className="onboarding-checklist__title">
          {finishing ? (
            <>
              <Sparkles size={12} /> {t("上手清单已全部完成", "All tasks complete!")}
            </>
          ) : (
            t("上手清单", "Getting Started")
          )}
        </span>
        <span className="onboarding-checklist__count">
          {doneCount}/{totalCount}
        </span>
        <button
          type="button"
          className="icon-button"
          aria-label={t("收起上手清单", "Hide getting started checklist")}
          title={t("暂时收起", "Hide checklist")}
          onClick={controller.hideChecklist}
        >
          <X size={12} />
        </button>
      </header>
      <ul>
        {ONBOARDING_TASKS.map((task) => {
          const done = checklist.items[task.id] === true;
          const fresh = newlyCompletedIds.has(task.id);
          return (
            <li key={task.id}>
              <button type="button" className={`onboarding-task${done ? " is-done" : ""}`} data-task={task.id} onClick={() => onRunTask(task.id)}>
                {done ? (
                  <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" className={fresh ? "is-fresh" : ""}>
                    <circle cx="7" cy="7" r="6" className="onboarding-task__circle" />
                    <path d="M4.2 7.2 6.2 9.1 9.8 5.2" className="onboarding-task__tick" />
                  </svg>
                ) : (
                  <span className="onboarding-task__empty" aria-hidden="true" />
                )}
                <span className="onboarding-task__label">{t(task.zh, task.en)}</span>
                {!done && <ChevronRight size={12} aria-hidden="true" />}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
