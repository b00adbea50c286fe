import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useMouseGestures, type GestureDirection } from "./gestures.ts";

const onGesture = vi.fn<(direction: GestureDirection) => void>();

function Probe() {
  const trail = useMouseGestures({ enabled: true, getLabel: (d) => `go ${d}`, onGesture });
  return <output data-testid="trail">{trail.active ? `${trail.direction}|${trail.label}|${trail.points.length}` : "idle"}</output>;
}

function mouse(type: string, x: number, y: number, target: EventTarget = document.body, buttons = 2) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 2, buttons, clientX: x, clientY: y });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

/** A right drag through the points, then the release and the context menu that follows it. */
function drag(path: Array<[number, number]>, target: EventTarget = document.body) {
  const [first, ...rest] = path;
  mouse("mousedown", first![0], first![1], target);
  for (const [x, y] of rest) mouse("mousemove", x, y);
  const last = path[path.length - 1]!;
  mouse("mouseup", last[0], last[1], document.body, 0);
  return mouse("contextmenu", last[0], last[1]);
}

describe("right-button gestures", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    onGesture.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, Array<[number, number]>, GestureDirection | null]>([
    ["13 px stays a right click", [[100, 100], [113, 100]], null],
    ["14 px to the right runs R", [[100, 100], [114, 100]], "R"],
    ["up then right gives UR", [[100, 100], [100, 85], [100, 70], [115, 70], [130, 70]], "UR"],
    ["down then right gives DR", [[100, 100], [100, 130], [130, 130]], "DR"],
    ["right then up gives R", [[100, 100], [130, 100], [130, 70]], "R"],
    ["up, right, then down still gives UR", [[100, 100], [100, 70], [130, 70], [130, 100]], "UR"],
    ["a tie goes to the horizontal", [[100, 100], [90, 90]], "L"],
  ])("%s", (_name, path, expected) => {
    render(<Probe />);
    const menu = drag(path);
    if (expected === null) {
      expect(onGesture).not.toHaveBeenCalled();
      expect(menu.defaultPrevented).toBe(false);
    } else {
      expect(onGesture.mock.calls).toEqual([[expected]]);
      expect(menu.defaultPrevented).toBe(true);
    }
  });

  it("a drag that starts on a video or in a text field is ignored", () => {
    render(<Probe />);
    for (const tag of ["video", "input", "textarea"]) {
      const element = document.createElement(tag);
      document.body.append(element);
      const menu = drag([[100, 100], [160, 100]], element);
      expect(menu.defaultPrevented).toBe(false);
      element.remove();
    }
    expect(onGesture).not.toHaveBeenCalled();
  });

  it("shows the trail with its label while active, bounded in points, and clears on release", () => {
    const { getByTestId } = render(<Probe />);
    mouse("mousedown", 0, 0);
    for (let x = 20; x <= 1000; x += 5) mouse("mousemove", x, 0);
    expect(getByTestId("trail").textContent).toBe("R|go R|90");
    mouse("mouseup", 1000, 0, document.body, 0);
    expect(getByTestId("trail").textContent).toBe("idle");
  });

  it("a release outside the window ends at the next move without the button and runs nothing", () => {
    const { getByTestId } = render(<Probe />);
    mouse("mousedown", 100, 100);
    mouse("mousemove", 140, 100);
    mouse("mousemove", 150, 100, document.body, 0);
    expect(getByTestId("trail").textContent).toBe("idle");
    mouse("mouseup", 150, 100, document.body, 0);
    expect(onGesture).not.toHaveBeenCalled();
  });

  it("the menu suppression lapses 120 ms after the release", () => {
    render(<Probe />);
    mouse("mousedown", 100, 100);
    mouse("mousemove", 140, 100);
    mouse("mouseup", 140, 100, document.body, 0);
    act(() => void vi.advanceTimersByTime(121));
    expect(mouse("contextmenu", 140, 100).defaultPrevented).toBe(false);
  });

  it("where the menu comes with the press, a click gets it on release and a gesture drops it", () => {
    render(<Probe />);
    const card = document.createElement("div");
    document.body.append(card);
    const menus = vi.fn();
    card.addEventListener("contextmenu", menus);
    mouse("mousedown", 100, 100, card);
    expect(mouse("contextmenu", 100, 100, card).defaultPrevented).toBe(true);
    expect(menus).not.toHaveBeenCalled();
    mouse("mouseup", 105, 100, document.body, 0);
    expect(menus).toHaveBeenCalledOnce();
    expect(menus.mock.calls[0]![0]).toMatchObject({ clientX: 105, clientY: 100 });

    mouse("mousedown", 100, 100, card);
    mouse("contextmenu", 100, 100, card);
    mouse("mousemove", 140, 100);
    mouse("mouseup", 140, 100, document.body, 0);
    expect(menus).toHaveBeenCalledOnce();
    expect(onGesture.mock.calls).toEqual([["R"]]);
    card.remove();
  });
});
