#pragma once

namespace kinds {

// Registers every annotation kind the program offers with the object manager's table.
// Called once at launch; tests register the kinds they need themselves.
void registerBuiltinKinds();

} // namespace kinds
