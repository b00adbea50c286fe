/*
 * Keeps two stacks with the newest entry at the back. A pop moves an entry across to the other
 * stack and returns a copy for the caller to carry out; a push drops whatever could still be
 * redone.
 */
#include "models/undo_history.h"

namespace brevonix::vault {

void UndoHistory::push(UndoEntry entry) {
    if (entry.undo.empty() && entry.redo.empty()) return;
    while (undo_.size() >= kMaxUndoEntries) undo_.pop_front();
    undo_.push_back(std::move(entry));
    redo_.clear();
}

std::optional<UndoEntry> UndoHistory::pop_undo() {
    if (undo_.empty()) return std::nullopt;
    UndoEntry entry = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(entry);
    return entry;
}

std::optional<UndoEntry> UndoHistory::pop_redo() {
    if (redo_.empty()) return std::nullopt;
    UndoEntry entry = std::move(redo_.back());
    redo_.pop_back();
    // No limit check is needed: pops only move entries between stacks, so both together never
    // exceed 60.
    undo_.push_back(entry);
    return entry;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
}

UndoStateView UndoHistory::view() const {
    UndoStateView v;
    v.can_undo = !undo_.empty();
    if (v.can_undo) v.undo_label = undo_.back().label;
    v.can_redo = !redo_.empty();
    if (v.can_redo) v.redo_label = redo_.back().label;
    return v;
}

}  // namespace brevonix::vault
