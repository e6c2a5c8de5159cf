/*
 * Keeps one undo entry per kind of terminal change, builds the give-back bytes from them, and
 * counts changes so the display knows when to hold signals around a write.
 */
#include "platform/terminal/terminal_ledger.h"

#include <algorithm>

namespace zorble {

bool ledger_holds(const TerminalLedger& ledger, TerminalChange change) {
    return std::any_of(ledger.entries.begin(), ledger.entries.end(),
                       [change](const LedgerEntry& entry) { return entry.change == change; });
}

void ledger_record(TerminalLedger& ledger, TerminalChange change, std::string_view give_back) {
    // A repeat leaves the count alone, so it alone makes no write hold signals.
    if (ledger_holds(ledger, change)) return;
    ledger.entries.push_back({change, std::string(give_back)});
    ++ledger.changes;
}

std::string ledger_give_back_bytes(const TerminalLedger& ledger) {
    std::string bytes;
    // Raw settings, autowrap, then cursor_hidden yield "\x1b[?25h\x1b[?7h": the settings' empty
    // entry adds nothing.
    for (auto entry = ledger.entries.rbegin(); entry != ledger.entries.rend(); ++entry) {
        bytes += entry->give_back;
    }
    return bytes;
}

void ledger_given_back(TerminalLedger& ledger) {
    // Counted even if nothing is erased below.
    ++ledger.changes;
    std::erase_if(ledger.entries, [](const LedgerEntry& entry) {
        return entry.change != TerminalChange::raw_settings &&
               entry.change != TerminalChange::keyboard_mode;
    });
}

}  // namespace zorble
