#include "core/dispatcher.h"

#include <fmt/format.h>

#include <future>

#include "common/errors.h"
#include "core/runtime.h"

namespace brevonix::app {

void CommandTable::add(CommandSpec spec) {
    index_[spec.name] = specs_.size();
    specs_.push_back(std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &specs_[it->second];
}

void CommandTable::implement(std::string_view name, CommandFn run) {
    auto it = index_.find(name);
    if (it == index_.end()) throw std::logic_error(fmt::format("no command named {}", name));
    specs_[it->second].run = std::move(run);
}

Lane lane_of(const CommandSpec& spec) {
    if (spec.lane) return *spec.lane;
    return spec.mode == CommandMode::Sync ? Lane::Ordered : Lane::Short;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

void CommandArgs::throw_invalid(std::string_view key, const codec::DecodeError& e) const {
    throw AppError(invalid_args_text(key, command_, e.what()));
}

namespace {

// Checks every argument in declaration order; the first failure is the call's answer.
std::optional<std::string> check_args(const CommandSpec& spec, const codec::json& payload) {
    for (const ArgSpec& a : spec.args) {
        const codec::json* value = nullptr;
        if (payload.is_object()) {
            auto it = payload.find(std::string(a.key));
            if (it != payload.end()) value = &*it;
        }
        if (!value || (a.optional && value->is_null())) {
            if (a.optional) continue;
            if (!value)
                return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", a.key,
                                   spec.name, spec.name, a.key);
        }
        try {
            a.check(*value);
        } catch (const codec::DecodeError& e) {
            return invalid_args_text(a.key, spec.name, e.what());
        }
    }
    return std::nullopt;
}

CommandOutcome run_command(const CommandSpec& spec, CoreServices& core, const codec::json& payload) {
    if (auto err = check_args(spec, payload)) return {false, std::move(*err)};
    CommandContext ctx{core, spec.name};
    try {
        codec::ojson result = spec.run(ctx, CommandArgs(payload, spec.name));
        return {true, codec::dump_compact(result)};
    } catch (const AppError& e) {
        return {false, e.bridge_text()};
    } catch (const std::exception& e) {
        return {false, e.what()};
    } catch (...) {
        return {false, fmt::format("task for command {} failed unexpectedly", spec.name)};
    }
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, codec::json payload, Resolver resolver) {
    const CommandSpec* spec = table_.find(name);
    if (!spec) return false;
    {
        std::lock_guard lock(hold_mutex_);
        if (held_) {
            waiting_.push_back({spec, std::move(payload), std::move(resolver)});
            return true;
        }
    }
    run(*spec, std::move(payload), std::move(resolver));
    return true;
}

void Dispatcher::run(const CommandSpec& spec, codec::json payload, Resolver resolver) {
    runtime_.spawn_in(lane_of(spec), [spec = &spec, &core = core_, payload = std::move(payload),
                                      resolver = std::move(resolver)] { resolver(run_command(*spec, core, payload)); });
}

void Dispatcher::hold_calls() {
    std::lock_guard lock(hold_mutex_);
    held_ = true;
}

void Dispatcher::open_calls() {
    // Calls that come while the waiting ones start keep waiting behind them, so that the
    // order of arrival holds.
    while (true) {
        std::vector<Waiting> batch;
        {
            std::lock_guard lock(hold_mutex_);
            if (waiting_.empty()) {
                held_ = false;
                return;
            }
            batch.swap(waiting_);
        }
        for (Waiting& w : batch) run(*w.spec, std::move(w.payload), std::move(w.resolver));
    }
}

CommandOutcome Dispatcher::call(std::string_view name, codec::json payload) {
    std::promise<CommandOutcome> done;
    auto answer = done.get_future();
    if (!dispatch(name, std::move(payload), [&done](CommandOutcome o) { done.set_value(std::move(o)); }))
        return {false, not_found_text(name)};
    return answer.get();
}

}  // namespace brevonix::app
