// Random texts the server makes once and keeps private beside its database.
#pragma once

#include <cstddef>
#include <string>

namespace localserver
{

// The text kept in the file at `path` (at least 16 characters), or a new random one of `length`
// letters and digits written there with mode 0600. False with `error` when no random bytes come
// or the file cannot be written.
[[nodiscard]] bool LoadOrMakeSecret(const std::string& path, std::size_t length, std::string& secret,
                                    std::string& error);

// The secret kept in the file at `path`, as the TLS key beside it is kept: a missing file gets a
// new random one of `length` letters and digits (mode 0600); a file there must hold `length`
// bytes and is made owner-only when others may read it. False with `error` naming the file when
// it cannot be read, holds another size, or cannot be made.
[[nodiscard]] bool LoadKeptSecret(const std::string& path, std::size_t length, std::string& secret,
                                  std::string& error);

} // namespace localserver
