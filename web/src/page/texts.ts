// Every text and limit the page view shows or applies.

export const bodyLimit = 100_000;
export const titleLimit = 120;
export const photoLimit = 6;
export const countdownSteps = 10;
export const countdownStepMs = 1000;
/** How long the window may stay empty while the start waits on the service. */
export const openingWaitMs = 800;

export const texts = {
  pairFirst: "pair the banana first.",
  unpaired: "unpaired. make a new code on the phone.",
  offline: "offline. try again.",
  opening: "opening the page.",
  noDate: "the desk state came without a date.",
  notQueued: "not saved. try again.",
  notKept: "not kept on this computer. still trying.",
  notSavedNorKept: "not saved, not kept on this computer. try again.",
  notKeptAtClose: "not kept on this computer. close again to let it go.",
  stillSending: "still sending.",
  draftNotCleared: "its words stay as a draft: the next page begins with them.",
  savedDraftBack: "these words were saved already. this is a new page.",
  titlePlaceholder: "a title, if you want one",
  bodyPlaceholder: "start anywhere. i do not read it.",
  titleLabel: "title",
  bodyLabel: "page",
  close: "close",
  save: "save",
  addPhoto: "photo",
  addPhotoLabel: "add a photo",
  removePhotoLabel: "remove photo",
  move: "move",
  moveLabel: "move the page",
  notDelivered: ["saved on this computer.", "it will reach the phone."],
  delivered: ["saved.", "it is in the vault."],
} as const;

/** What is said of a chosen or dropped file that is not taken as it is; the name as the file has it. */
export const photoTexts = {
  empty: (name: string) => `not taken: ${name} is empty.`,
  notImage: (name: string) => `not taken: ${name} is not a photo.`,
  undecodable: (name: string) => `not taken: ${name} could not be opened.`,
  tooLarge: (name: string, megapixels: string, limit: string) =>
    `not taken: ${name} is too large to open (${megapixels} megapixels; ${limit} at most).`,
  cutShort: (name: string) => `${name} is cut short: only part of it shows.`,
};
