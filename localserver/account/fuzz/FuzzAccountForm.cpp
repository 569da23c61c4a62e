// Any request body on any route of the account service: parsing never crashes, and a log-on
// form that parses reaches the service's refusal paths without touching a database.
#include "localserver/account/AccountForm.h"
#include "localserver/account/AccountHttp.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (const auto form = localserver::CAccountForm::Parse(body))
    {
        for (const auto& [name, value] : form->Pairs())
            if (name.empty() || !localserver::IsCleanUtf8(name) || !localserver::IsCleanUtf8(value))
                __builtin_trap();
        (void)form->GetInt("mode");
    }
    // A service without a database answers every route without crashing.
    static localserver::CAccountService service(localserver::AccountSettings{});
    static localserver::CAccountHttp http(service, "/nonexistent");
    for (const char* path :
         {"/account/logon", "/account/logout", "/account/check", "/account/signature", "/account/register"})
        (void)http.Handle("POST", path, std::string(), body, "127.0.0.1");
    (void)http.Handle("GET", "/web", body, std::string(), "127.0.0.1");
    return 0;
}
