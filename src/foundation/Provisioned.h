#pragma once

#include <QString>

// The constants an installation needs for sealing and linking. None is written in the program:
// each is a keyring entry made at random on first use and kept from then on, so that what was
// sealed with it stays readable. A value is made only when the open keyring says it has none: one
// that cannot be read because the keyring is locked, refused or absent is the empty text (never a
// new value, which would orphan what was sealed before) and is asked for again at the next call.
// Each read may wait on the keyring (an unlock prompt): call it off the main thread where the
// caller can. Safe from any thread; no lock is held while the keyring is asked.
namespace Provisioned {

// The 16-character salt of every sealed text.
QString cryptiSalt();
// The 32-character passphrase (letters, digits, underscore) of the encrypted settings. status (if
// given) receives the keyring's code when no value could be read. Installs the sealing salt.
QString settingsPassphrase(int* status = nullptr);
// The 32-character key of the companion-application link. Installs the sealing salt.
QString companionKey();
// The 16-character salt of the uploads-page link.
QString linkSalt();
// The 31-character key text (letters and digits) of the screenshot-library record file. Installs
// the sealing salt, which the record file's key derivation needs. status as above.
QString libraryKey(int* status = nullptr);

// The 20-character text (lower-case letters and blanks) that ends the hashed text of a
// leaderboard submission.
QString leaderboardSuffix();

// Installs the salt for sealing texts (the key readers above do it themselves). False when the
// keyring refused (sealing then fails until a later call succeeds); status as above.
bool install(int* status = nullptr);

// Forgets the values read so far (tests; a restart).
void resetCache();

} // namespace Provisioned
