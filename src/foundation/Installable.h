#pragma once

// The interface through which a room reaches a room above it: the upper room installs one
// implementation for the whole program; until then (and after install(nullptr)) current() is the
// interface's own neutral base, which answers as if nothing were there and does nothing.
//   class OutputHost : public Installable<OutputHost> { … virtual commands with neutral bodies … };
template <class Interface>
class Installable {
public:
    static Interface& current()
    {
        static Interface neutral;
        Interface* installed = slot();
        return installed ? *installed : neutral;
    }
    static void install(Interface* implementation) { slot() = implementation; }

private:
    static Interface*& slot()
    {
        static Interface* installed = nullptr;
        return installed;
    }
};
