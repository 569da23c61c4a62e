// The HTTPS listener over cpp-httplib's SSL server.
#include "localserver/web/HttpsHost.h"

#include "platform/Log.h"

#include <httplib.h>

#include <chrono>

namespace localserver
{

CHttpsHost::CHttpsHost() = default;

CHttpsHost::~CHttpsHost()
{
    Stop();
}

bool CHttpsHost::Start(const TlsIdentity& identity, const std::string& address, std::uint16_t port,
                       const HttpsLimits& limits, const std::function<void(httplib::Server&)>& setup,
                       std::string& error)
{
    Stop();
    auto server = std::make_unique<httplib::SSLServer>(identity.certificatePath.c_str(), identity.keyPath.c_str());
    if (!server->is_valid())
    {
        error = "the certificate or key of " + identity.certificatePath + " does not load";
        return false;
    }
    server->set_payload_max_length(limits.maxBodyBytes);
    server->set_read_timeout(limits.readTimeoutSec, 0);
    server->set_write_timeout(limits.writeTimeoutSec, 0);
    server->set_keep_alive_timeout(limits.keepAliveSec);
    server->set_keep_alive_max_count(100);
    server->set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr)
        {
            LAND_LOG(platform::LogLevel::Error, "web", "a handler of %s threw", request.path.c_str());
            response.status = 500;
            response.set_content("<!DOCTYPE html><meta charset=\"utf-8\"><title>服务器错误</title><h1>服务器错误</h1>",
                                 "text/html; charset=utf-8");
        });
    if (setup)
        setup(*server);
    int bound = 0;
    if (port == 0)
        bound = server->bind_to_any_port(address);
    else
        bound = server->bind_to_port(address, port) ? port : -1;
    if (bound <= 0)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    m_address = address;
    m_port = static_cast<std::uint16_t>(bound);
    m_server = std::move(server);
    httplib::Server* raw = m_server.get();
    m_thread = std::thread([raw] { raw->listen_after_bind(); });
    // A stop that comes before the accept loop runs would be lost; wait for the loop (bounded).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raw->is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void CHttpsHost::Stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_port = 0;
}

std::string CHttpsHost::Origin() const
{
    return "https://" + m_address + ":" + std::to_string(m_port);
}

} // namespace localserver
