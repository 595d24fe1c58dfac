// The atlas manifest the art generator (tools/art) writes beside the atlases.
declare module "@art/atlases.json" {
  const manifest: {
    cellSize: number;
    sheet: readonly [number, number];
    /** In sheet order; a shifted cell names the drawn cell it copies and its move in steps. */
    cells: readonly { name: string; x: number; copies?: string; dxSteps?: number; dySteps?: number }[];
    /** Each member's sheet, relative to the manifest. */
    members: readonly { id: string; step: number; atlas: string }[];
  };
  export default manifest;
}
