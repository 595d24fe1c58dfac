import { describe, expect, it } from "vitest";
import { createIntake, Refusal } from "../../src/page/intake";

// Files are names; taking one waits until the test lets it through, so a
// case can interleave batches, removals and saves exactly.
function slowTake() {
  const waiting = new Map<string, () => void>();
  const asked: string[] = [];
  const take = (file: string) =>
    new Promise<string | null>((resolve) => {
      asked.push(file);
      waiting.set(file, () => resolve(file.startsWith("text") ? null : file));
    });
  // Lets `file` through once its intake has asked for it.
  const finish = async (file: string) => {
    while (!waiting.has(file)) await new Promise((r) => setTimeout(r, 0));
    waiting.get(file)!();
    waiting.delete(file);
  };
  return { take, finish, asked };
}

// ["asked", files]: the files taken up so far, once pending work has run.
type Step = ["add", string[]] | ["finish", string] | ["remove", string] | ["settled"] | ["asked", string[]];

describe("photo intake", () => {
  const cases: { name: string; steps: Step[]; held: string[] }[] = [
    {
      name: "two drops close together keep both",
      steps: [
        ["add", ["a", "b"]],
        ["add", ["c"]],
        ["finish", "a"],
        ["finish", "b"],
        ["finish", "c"],
      ],
      held: ["a", "b", "c"],
    },
    {
      name: "a later batch is not begun until the earlier one is through",
      steps: [
        ["add", ["a", "b"]],
        ["add", ["c"]],
        ["asked", ["a"]],
        ["finish", "a"],
        ["asked", ["a", "b"]],
        ["finish", "b"],
        ["finish", "c"],
      ],
      held: ["a", "b", "c"],
    },
    {
      name: "a photo removed during an intake stays removed and the new one is kept",
      steps: [["add", ["a"]], ["finish", "a"], ["settled"], ["add", ["b"]], ["remove", "a"], ["finish", "b"]],
      held: ["b"],
    },
    {
      name: "the limit counts the list as it is when each file comes up",
      steps: [
        ["add", ["a", "b", "c", "d"]],
        ["add", ["e", "f", "g"]],
        ...["a", "b", "c", "d", "e", "f"].map((f): Step => ["finish", f]),
      ],
      held: ["a", "b", "c", "d", "e", "f"],
    },
    {
      name: "a removal during an intake at the limit makes room for the next file",
      steps: [
        ["add", ["a", "b", "c", "d", "e", "f"]],
        ...["a", "b", "c", "d", "e", "f"].map((f): Step => ["finish", f]),
        ["settled"],
        ["remove", "c"],
        ["add", ["g", "h"]],
        ["finish", "g"],
      ],
      held: ["a", "b", "d", "e", "f", "g"],
    },
    {
      name: "files that are not images are skipped without holding up the rest",
      steps: [
        ["add", ["text1", "a"]],
        ["add", ["text2"]],
        ["finish", "text1"],
        ["finish", "a"],
        ["finish", "text2"],
      ],
      held: ["a"],
    },
  ];
  it.each(cases)("$name", async ({ steps, held }) => {
    const { take, finish, asked } = slowTake();
    const intake = createIntake(take, 6);
    const batches: Promise<unknown>[] = [];
    for (const step of steps) {
      if (step[0] === "add") batches.push(intake.add(step[1]));
      else if (step[0] === "finish") await finish(step[1]);
      else if (step[0] === "remove") intake.remove(step[1]);
      else if (step[0] === "asked") {
        await new Promise((r) => setTimeout(r, 0));
        expect(asked).toEqual(step[1]);
      } else await intake.settled();
    }
    await Promise.all(batches);
    expect(intake.held()).toEqual(held);
    expect(intake.busy()).toBe(false);
  });

  it("settled waits for every batch, also one queued while waiting", async () => {
    const { take, finish } = slowTake();
    const intake = createIntake(take, 6);
    void intake.add(["a"]);
    let done = false;
    const settled = intake.settled().then(() => (done = true));
    void intake.add(["b"]);
    await finish("a");
    await new Promise((r) => setTimeout(r, 0));
    expect(done).toBe(false);
    expect(intake.busy()).toBe(true);
    await finish("b");
    await settled;
    expect(intake.held()).toEqual(["a", "b"]);
  });

  it("a file whose intake fails is skipped; a refusal and a taken photo's note are said, in order", async () => {
    const intake = createIntake(
      async (file: string) => {
        if (file === "bad") throw new Error("no canvas");
        if (file.startsWith("refused")) throw new Refusal(`not taken: ${file}.`);
        return file;
      },
      2,
      (photo) => (photo === "cut" ? "cut is cut short." : undefined),
    );
    // The third photo is over the limit: skipped without a word, as the chooser's limit would.
    expect(await intake.add(["bad", "refused-1", "cut", "refused-2", "good", "past the limit"])).toEqual([
      "not taken: refused-1.",
      "cut is cut short.",
      "not taken: refused-2.",
    ]);
    expect(intake.held()).toEqual(["cut", "good"]);
  });
});
