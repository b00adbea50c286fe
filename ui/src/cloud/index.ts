// The model-channel centre (the generation gateway's session, the own-key image endpoint and
// the ledger of AI jobs) and the account card it and the preferences show.
export { default as CreditsCenterModal, type CreditsCenterApi } from "./CreditsCenterModal.tsx";
export { default as AccountAuthCard, type AccountCardApi } from "./AccountAuthCard.tsx";
