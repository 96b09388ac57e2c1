#pragma once
// Feed messages: decoding from JSON text and applying to App.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/records.hpp"

namespace tickvane::core {

struct Snapshot { std::vector<SymbolRow> symbols; };
struct Update { std::vector<SymbolRow> symbols; };
struct AfterHoursGainers { std::vector<AhRow> symbols; };
struct Ping {};

using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

// Decodes one message; nullopt when any decoding rule rejects it.
std::optional<WsMessage> decode_ws_message(std::string_view text);

// Moves a decoded message into App. The caller holds the lock.
void apply_decoded(App& app, WsMessage&& message);

// Decodes without the lock, then applies under one hold of it. Rejected
// messages are dropped in silence.
void apply_ws_message(const AppHandle& app, std::string_view text);

}  // namespace tickvane::core
