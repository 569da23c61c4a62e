/*
 * Compares files with a list of SHA-256 sums. CheckInstallation reads the list line by line, sorts
 * out lines of the wrong form, and hashes each named file through FileSha256, which reports
 * failure as an empty text. A bad line or file becomes a finding and the check goes on.
 */
#include "outside/vettrin/VettrinCheck.h"

#include "platform/Paths.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace vettrin
{

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char buffer[65536];
    // The last, shorter block makes read fail but still has bytes in gcount, so it is hashed
    // before the loop ends. An empty file skips the loop and gets the digest of no bytes, which is
    // not an empty text.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    {
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
        if (in.eof())
            break;
    }
    if (in.bad())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i)
    {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

CheckResult CheckInstallation(const std::string& folder, const std::string& listPath)
{
    CheckResult result;
    std::ifstream list(listPath);
    if (!list)
        return result;
    result.listRead = true;
    std::string line;
    while (std::getline(list, line))
    {
        if (line.empty())
            continue;
        // 64 digits and two blanks make 66 characters, so a line needs at least 67 to hold a name.
        // The length is tested first, which keeps the substr and compare calls in range.
        const bool hexOk = line.size() > 66 && line.substr(0, 64).find_first_not_of("0123456789abcdef") ==
                                                   std::string::npos && line.compare(64, 2, "  ") == 0;
        const std::string name = line.size() > 66 ? line.substr(66) : line;
        if (!hexOk || !platform::IsPlainFileName(name))
        {
            result.findings.push_back({name, "bad name"});
            continue;
        }
        ++result.filesChecked;
        const std::string hash = FileSha256(folder + "/" + name);
        if (hash.empty())
        {
            // An empty hash doesn't say why it failed; opening the file once more tells a file
            // that can't be read through from one that can't be opened.
            std::ifstream probe(folder + "/" + name);
            result.findings.push_back({name, probe ? "unreadable" : "missing"});
        }
        else if (hash != line.substr(0, 64))
            result.findings.push_back({name, "changed"});
    }
    return result;
}

} // namespace vettrin
