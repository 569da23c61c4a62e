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

} // namespace localserver
