// The model-channel centre: the generation gateway's account and session, the own-key image
// endpoint and the ledger of AI jobs.
export { default as CreditsCenterModal, type CreditsCenterApi } from "./CreditsCenterModal.tsx";
