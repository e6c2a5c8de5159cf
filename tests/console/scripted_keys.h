#pragma once
// A key source that plays a script: bursts of keys, where the keys of one burst are
// waiting together (typed ahead) and a new burst comes only after the editor has waited.
#include <string_view>
#include <vector>

#include "console/line_editor.h"

namespace zorble::testing {

struct Script {
    std::vector<std::vector<PcKey>> bursts;
    bool keyboard = true;

    // Each character as a key of its own, typed after the previous echo.
    Script& type(std::string_view text) {
        for (char c : text)
            bursts.push_back({PcKey{static_cast<std::uint8_t>(c), 0}});
        return *this;
    }
    // All characters at once, as a paste.
    Script& paste(std::string_view text) {
        std::vector<PcKey> burst;
        for (char c : text)
            burst.push_back({static_cast<std::uint8_t>(c), 0});
        bursts.push_back(burst);
        return *this;
    }
    Script& key(std::uint8_t character) {
        bursts.push_back({PcKey{character, 0}});
        return *this;
    }
    Script& scan(std::uint8_t scan_code) {
        bursts.push_back({PcKey{0, scan_code}});
        return *this;
    }
    Script& enter() { return key(13); }
};

struct ScriptedKeys {
    Script script;
    std::size_t burst = 0;
    std::size_t index = 0;
    KeySource source{this, true, waiting, next};

    explicit ScriptedKeys(Script s) : script(std::move(s)) { source.keyboard = script.keyboard; }

    static bool waiting(void* context) {
        auto& keys = *static_cast<ScriptedKeys*>(context);
        return keys.burst < keys.script.bursts.size() &&
               keys.index < keys.script.bursts[keys.burst].size() && keys.index > 0;
    }
    static bool next(void* context, PcKey& key) {
        auto& keys = *static_cast<ScriptedKeys*>(context);
        auto& bursts = keys.script.bursts;
        if (keys.burst < bursts.size() && keys.index == bursts[keys.burst].size()) {
            ++keys.burst;
            keys.index = 0;
        }
        if (keys.burst >= bursts.size()) return false;
        key = bursts[keys.burst][keys.index++];
        return true;
    }
};

}  // namespace zorble::testing
