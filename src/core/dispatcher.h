#pragma once
// Named commands of the interface: the table of every command with its mode and argument
// keys, and the dispatcher that checks a call's arguments before the command runs.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json_codec.h"
#include "core/runtime.h"

namespace brevonix::app {

struct CoreServices;

enum class CommandMode { Sync, Async };

// Managed values a command takes besides its arguments.
enum StateNeed : unsigned {
    kNoState = 0,
    kSharedState = 1u << 0,   // S
    kEditorWatches = 1u << 1, // E
    kDevWatcher = 1u << 2,    // D
    kClipboard = 1u << 3,     // C
    kAppHandle = 1u << 4,     // A
};

struct ArgSpec {
    std::string_view key;
    bool optional = false;
    // Decodes the value to check it; throws codec::DecodeError with the reader's message.
    std::function<void(const codec::json& value)> check;
};

// The argument object of one call, already checked against the command's ArgSpecs.
class CommandArgs {
public:
    CommandArgs(const codec::json& payload, std::string_view command) : payload_(payload), command_(command) {}

    // A value that does not decode fails the call with the argument decoder's text, naming
    // the key and the command, exactly as the table's own shape check does.
    template <class T>
    T get(std::string_view key) const {
        try {
            return codec::from_value<T>(payload_.at(std::string(key)));
        } catch (const codec::DecodeError& e) {
            throw_invalid(key, e);
        }
    }
    // Absent when the key is missing or null.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        auto it = payload_.find(std::string(key));
        if (it == payload_.end() || it->is_null()) return std::nullopt;
        try {
            return codec::from_value<T>(*it);
        } catch (const codec::DecodeError& e) {
            throw_invalid(key, e);
        }
    }
    const codec::json& payload() const { return payload_; }

private:
    [[noreturn]] void throw_invalid(std::string_view key, const codec::DecodeError& e) const;

    const codec::json& payload_;
    std::string_view command_;
};

struct CommandContext {
    CoreServices& core;
    std::string_view command;
};

// Results are ordered values, so that records keep their declared key order.
using CommandFn = std::function<codec::ojson(CommandContext&, const CommandArgs&)>;

struct CommandSpec {
    std::string_view name;
    CommandMode mode = CommandMode::Sync;
    std::vector<ArgSpec> args;
    unsigned state = kNoState;
    CommandFn run;
    // Where the body runs; by default synchronous commands run in the ordered lane (one at a
    // time, in the order the calls came) and asynchronous ones on the short pool. No command
    // body runs on the thread that called: never on the window's thread.
    std::optional<Lane> lane;
};

Lane lane_of(const CommandSpec& spec);

template <class T>
ArgSpec arg(std::string_view key) {
    return ArgSpec{key, false, [](const codec::json& v) { (void)codec::from_value<T>(v); }};
}
template <class T>
ArgSpec opt_arg(std::string_view key) {
    return ArgSpec{key, true, [](const codec::json& v) { (void)codec::from_value<T>(v); }};
}

class CommandTable {
public:
    void add(CommandSpec spec);
    // Exact, case-sensitive match of the whole name.
    const CommandSpec* find(std::string_view name) const;
    const std::vector<CommandSpec>& all() const { return specs_; }
    // Replaces the work of a listed command, keeping its name, mode and arguments.
    void implement(std::string_view name, CommandFn run);

private:
    std::vector<CommandSpec> specs_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

// One answer per call: the compact JSON result, or the error text.
struct CommandOutcome {
    bool ok = false;
    std::string text;
};
using Resolver = std::function<void(CommandOutcome)>;

class Dispatcher {
public:
    Dispatcher(const CommandTable& table, CoreServices& core, Runtime& runtime)
        : table_(table), core_(core), runtime_(runtime) {}

    // False when no command has this name (the shell then answers "Command {} not found").
    // Otherwise the resolver is called exactly once, from the command's lane (possibly before
    // this returns). Callers that must answer on a thread of their own post the answer there.
    bool dispatch(std::string_view name, codec::json payload, Resolver resolver);

    // Runs one call to completion and returns its outcome, whatever the command's mode.
    CommandOutcome call(std::string_view name, codec::json payload);

    // While held, calls of known commands wait, in the order they came, instead of running:
    // the window is up before the state its commands work on (the vault may take a while to
    // open). `open_calls` runs the waiting ones, each as it would have run, and lets later
    // calls through; a synchronous one is then answered from the thread that opens.
    void hold_calls();
    void open_calls();

private:
    struct Waiting {
        const CommandSpec* spec;
        codec::json payload;
        Resolver resolver;
    };
    void run(const CommandSpec& spec, codec::json payload, Resolver resolver);

    const CommandTable& table_;
    CoreServices& core_;
    Runtime& runtime_;
    std::mutex hold_mutex_;
    bool held_ = false;
    std::vector<Waiting> waiting_;
};

std::string not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace brevonix::app
