// The mailbox's texts made from the totals file's mail records.
#pragma once

#include "localserver/server/TotalsStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace localserver
{

// Most mails the mailbox reads from the file at once.
inline constexpr std::size_t kMailShown = 50;

// One mail as the mailbox shows it (UTF-8 texts).
struct MailText
{
    std::string sender;
    std::string subject;
    std::string body;
    std::int64_t sec = 0;
};

// The texts of the stored records, in their order; a record of a kind this program does not
// know is left out.
[[nodiscard]] std::vector<MailText> MailTextsOf(const std::vector<StoredMail>& mail);

} // namespace localserver
