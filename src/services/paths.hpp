#pragma once
// Where the services keep their files, all in the app's data directory.
namespace dorvelle::services {

inline constexpr const char* kStoreFileName = "dorvelle.json";
inline constexpr const char* kWindowStateFileName = ".window-state.json";
// Held locked by the one process that uses the data directory.
inline constexpr const char* kLockFileName = ".dorvelle.lock";
// Where the lock's holder takes later starts' requests when no session bus
// carries them.
inline constexpr const char* kRequestSocketName = ".dorvelle.socket";
// A store file that failed to load is kept under its name with this suffix.
inline constexpr const char* kDamagedSuffix = ".damaged";

// Owner-only: the store holds the pairing token.
inline constexpr unsigned kPrivateFileMode = 0600;

}  // namespace dorvelle::services
