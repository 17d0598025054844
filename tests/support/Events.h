#pragma once

#include "foundation/Telemetry.h"

#include <string>
#include <vector>

// The queued usage events of one type, oldest first.
inline std::vector<Telemetry::Event> eventsOfType(const std::string& type)
{
    std::vector<Telemetry::Event> out;
    for (const auto& e : Telemetry::shared().events())
        if (e.value("type", std::string()) == type)
            out.push_back(e);
    return out;
}
