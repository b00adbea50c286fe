// The delivery views: the delivery dialog and the client review import dialog.
export { useDeliveryViews, type DeliveryRoot } from "./useDeliveryViews.tsx";
