import { expect, test } from "vitest";
import { scaledSize } from "../../src/page/photos";

test.each([
  [4000, 3000, 2048, 1536],
  [3000, 4000, 1536, 2048],
  [100, 50, 100, 50],
  [2048, 2048, 2048, 2048],
  [2049, 2049, 2048, 2048],
  [5000, 1, 2048, 1],
  [1, 5000, 1, 2048],
  [1, 1, 1, 1],
  // 2048 / 4096 = 0.5: 3 × 0.5 = 1.5 rounds up to 2, 5 × 0.5 = 2.5 to 3.
  [4096, 3, 2048, 2],
  [4096, 5, 2048, 3],
  [6000, 4000, 2048, 1365],
])("%i × %i becomes %i × %i", (width, height, newWidth, newHeight) => {
  expect(scaledSize(width, height)).toEqual({ width: newWidth, height: newHeight });
});
