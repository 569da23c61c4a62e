// localserver: the room server program. Reads its ini file, listens, prints the port, runs until
// SIGINT or SIGTERM.
#include "localserver/account/AccountSetup.h"
#include "localserver/clientconfig/ClientConfigWriter.h"
#include "localserver/lobbylist/LobbyListServer.h"
#include "localserver/server/PlayerMail.h"
#include "localserver/server/PortMemory.h"
#include "localserver/server/RoomServerHost.h"
#include "localserver/installlog/InstallLog.h"
#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/lobbypages/OfflineMessages.h"
#include "localserver/lobbypages/SearchPage.h"
#include "localserver/messenger/MessengerServer.h"
#include "localserver/presence/PresenceServer.h"
#include "localserver/signup/MatchRulePage.h"
#include "localserver/signup/SignUpSetup.h"
#include "localserver/upgrade/NetLines.h"
#include "localserver/upgrade/UpgradeService.h"
#include "localserver/web/RoomPages.h"
#include "localserver/web/MagicFaces.h"
#include "localserver/web/WebServer.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace
{

void Usage()
{
    std::fprintf(stderr,
                 "usage: localserver --config FILE [--port N] [--database FILE] [--any-address] [--client-config DIR]\n"
                 "       localserver --config FILE [--database FILE] --add-account NAME | --reset-password NAME\n"
                 "       localserver --config FILE [--database FILE] --return-to-lobby NAME\n"
                 "       localserver --config FILE [--database FILE] --disable-account NAME | --enable-account NAME\n"
                 "       localserver --config FILE [--database FILE] --add-offline-message USERID TEXT\n"
                 "  Prints \"port N\" on stdout once it listens, then \"lobby port N\" for its lobby list\n"
                 "  service (and \"web port N\" for the HTTPS side of a [web] section); stops on SIGINT or\n"
                 "  SIGTERM and prints\n"
                 "  \"games N illegal N refused N\". With an [account] section it serves accounts too and prints\n"
                 "  \"account port N\". A [signup] section adds the match sign-up service (\"signup port N\")\n"
                 "  and its match room (\"matchroom port N\"), and \"matches N\" at the end. --add-account and\n"
                 "  --reset-password print \"account NAME id N password P\"\n"
                 "  and exit. --return-to-lobby marks the account so that its next log-on (right password)\n"
                 "  answers that the lobby takes the user back, prints \"account NAME returns to the lobby\".\n"
                 "  --disable-account refuses the account's log-ons and ends its log-ins, prints \"account NAME\n"
                 "  disabled\"; --enable-account lets it log on again, prints \"account NAME enabled\". The\n"
                 "  account commands may run beside the running server on its database.\n"
                 "  --client-config writes the lobby's urlconfig.xml and cfg for this server into DIR\n"
                 "  once every service listens (needs a [web] section) and prints \"client config DIR\".\n");
}

// The ports the ini file names for the services it enables besides the room and the lobby list
// (0 ones left out), read before any service starts. A section that cannot be read names none
// here: its service's start reports it as it always has.
std::map<std::string, std::uint16_t> NamedServicePorts(const std::string& configPath)
{
    std::map<std::string, std::uint16_t> named;
    std::string ignored;
    if (localserver::SignUpSettings s; localserver::ReadSignUpSettings(configPath, s, ignored) && s.enabled)
    {
        named["signup"] = s.port;
        named["matchroom"] = s.matchPort;
    }
    if (localserver::PresenceSettings s; localserver::ReadPresenceSettings(configPath, s, ignored) && s.enabled)
        named["presence"] = s.port;
    if (localserver::WebSettings s; localserver::ReadWebSettings(configPath, s, ignored) && s.enabled)
        named["web"] = s.port;
    if (localserver::AccountSettings s; localserver::ReadAccountSettings(configPath, s, ignored) && s.enabled)
        named["account"] = s.port;
    if (localserver::MessengerSettings s; localserver::ReadMessengerSettings(configPath, s, ignored) && s.enabled)
        named["messenger"] = s.port;
    return named;
}

} // namespace

int main(int argc, char** argv)
{
    std::string configPath;
    std::string database;
    long port = -1;
    bool anyAddress = false;
    // The account command (--add-account and the others below), at most one.
    std::optional<std::pair<localserver::AccountCommand, std::string>> accountCommand;
    const std::pair<const char*, localserver::AccountCommand> accountFlags[] = {
        {"--add-account", localserver::AccountCommand::Add},
        {"--reset-password", localserver::AccountCommand::ResetPassword},
        {"--return-to-lobby", localserver::AccountCommand::ReturnToLobby},
        {"--disable-account", localserver::AccountCommand::Disable},
        {"--enable-account", localserver::AccountCommand::Enable},
    };
    std::string offlineUser, offlineText; // --add-offline-message
    std::string clientConfigFolder;       // --client-config
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto* accountFlag = std::find_if(std::begin(accountFlags), std::end(accountFlags),
                                               [&arg](const auto& flag) { return arg == flag.first; });
        if (accountFlag != std::end(accountFlags) && i + 1 < argc && !accountCommand)
            accountCommand.emplace(accountFlag->second, argv[++i]);
        else if (arg == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (arg == "--port" && i + 1 < argc)
        {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (!end || *end != 0 || port < 0 || port > 65535)
            {
                Usage();
                return 2;
            }
        }
        else if (arg == "--database" && i + 1 < argc)
            database = argv[++i];
        else if (arg == "--client-config" && i + 1 < argc && argv[i + 1][0] != 0)
            clientConfigFolder = argv[++i];
        else if (arg == "--any-address")
            anyAddress = true;
        else if (arg == "--add-offline-message" && i + 2 < argc)
        {
            offlineUser = argv[++i];
            offlineText = argv[++i];
        }
        else
        {
            Usage();
            return 2;
        }
    }
    if (configPath.empty())
    {
        Usage();
        return 2;
    }
    localserver::ServerConfig config;
    std::string error;
    if (!localserver::LoadServerConfig(configPath, config, error))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        return 1;
    }
    if (port >= 0)
        config.port = static_cast<WORD>(port);
    if (!database.empty())
        config.databasePath = database;
    if (accountCommand)
    {
        const localserver::AccountCommandResult result = localserver::RunAccountCommand(
            configPath, config.databasePath, accountCommand->first, accountCommand->second);
        if (!result.ok)
        {
            std::fprintf(stderr, "localserver: %s\n", result.error.c_str());
            return 1;
        }
        std::printf("%s\n", result.output.c_str());
        std::fflush(stdout);
        return 0;
    }
    // Leaves a message for a player's next log-in and ends.
    if (!offlineUser.empty())
    {
        char* end = nullptr;
        const unsigned long userId = std::strtoul(offlineUser.c_str(), &end, 10);
        localserver::COfflineMessageStore store;
        if (!end || *end != 0 || userId == 0 || userId > 0xFFFFFFFFul)
        {
            Usage();
            return 2;
        }
        if (!store.Open(config.databasePath, error) || !store.Add(static_cast<std::uint32_t>(userId), offlineText))
        {
            std::fprintf(stderr, "localserver: %s\n", error.empty() ? "the message was refused (empty, longer than "
                                                                      "1024 bytes or not UTF-8)" : error.c_str());
            return 1;
        }
        std::printf("offline message for %lu added\n", userId);
        return 0;
    }
    // The lobby list service's lists, read before anything starts: a broken list stops the start.
    localserver::LobbyListConfig lobbyConfig;
    localserver::LobbyLists lobbyLists;
    if (!localserver::LoadLobbyListConfig(configPath, platform::ProgramFolder(), lobbyConfig, error) ||
        !localserver::LoadLobbyLists(lobbyConfig, platform::ProgramFolder(), lobbyLists, error))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        return 1;
    }

    // The signals are taken by sigwait below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Services the ini file leaves on any free port take the ports of the last start again while
    // they are free, so that the clients' saved addresses stay right across a restart.
    const std::string dataFolder = [&config] {
        const auto slash = config.databasePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : config.databasePath.substr(0, slash);
        return folder.empty() ? std::string("/") : folder;
    }();
    localserver::CPortMemory ports(platform::JoinPath(dataFolder, "localserver-ports"), anyAddress);
    ports.Load();
    // The ports the settings name, known before the first service starts: a service that kept one
    // of them gives way to the one it is named for, whichever of the two starts first.
    std::map<std::string, std::uint16_t> namedPorts = NamedServicePorts(configPath);
    namedPorts["room"] = config.port;
    namedPorts["lobby"] = lobbyConfig.port;
    for (const auto& [service, named] : namedPorts)
        ports.Name(service, named);
    const localserver::PortWish portWish = [&ports](const std::string& service, std::uint16_t configured)
    { return ports.Wish(service, configured); };
    // Starts services on the ports their wishes give; when that fails on a kept port another
    // program holds (whenever it took it), once more with those ports of `services` passed over.
    // A port the settings name stays the operator's choice: when it is taken the start fails, and
    // the error says where it was named.
    const auto startOnKeptPorts = [&](std::initializer_list<const char*> services, const auto& start)
    {
        if (start() || (ports.PassOver(services) && start()))
            return true;
        for (const char* service : services)
            if (const auto named = namedPorts.find(service); named != namedPorts.end() && named->second != 0 &&
                                                             !localserver::CPortMemory::IsFree(named->second, anyAddress))
                error += "; port " + std::to_string(named->second) + ", which " +
                         (std::string(service) == "room" && port >= 0 ? std::string("--port") : configPath) +
                         " names for " + service + ", is taken";
        return false;
    };

    const WORD roomPort = config.port;
    std::unique_ptr<localserver::CRoomServerHost> roomHost;
    if (!startOnKeptPorts({"room"},
                          [&]
                          {
                              config.port = portWish("room", roomPort);
                              roomHost = std::make_unique<localserver::CRoomServerHost>(
                                  config, platform::SteadyClock::Instance(), std::random_device{}());
                              return roomHost->Start(error, anyAddress);
                          }))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        return 1;
    }
    localserver::CRoomServerHost& host = *roomHost;
    std::printf("port %d\n", host.GetPort());
    std::fflush(stdout);
    // The lobby list service beside the room server; its rooms at 0:0 are this room server.
    if (localserver::PointRoomsAtRoomServer(lobbyLists, static_cast<WORD>(host.GetPort()), config.roomId) !=
        config.roomId)
        std::fprintf(stderr, "localserver: room id %u is a node id of the lobby list; the list names the room by "
                             "another id\n", static_cast<unsigned>(config.roomId));
    // The match sign-up service, when the file has a [signup] section.
    std::unique_ptr<localserver::CSignUpSetup> signUp;
    if (!startOnKeptPorts({"signup", "matchroom"},
                          [&] { return localserver::StartSignUpService(configPath, config, anyAddress, signUp, error,
                                                                       portWish); }))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        host.Stop();
        return 1;
    }
    if (signUp)
    {
        std::printf("signup port %d\n", signUp->Host().GetPort());
        std::printf("matchroom port %d\n", signUp->MatchRoomHost().GetPort());
        std::fflush(stdout);
        // Fees, refunds and prizes reach the room's players at once.
        signUp->SetRoomHost(&host);
        (void)localserver::PointMatchNodesAtSignUp(lobbyLists, static_cast<WORD>(signUp->Host().GetPort()));
    }
    const localserver::LobbyLists searchLists = lobbyLists; // what the search page finds
    std::unique_ptr<localserver::CLobbyListServer> lobbyList;
    const std::uint16_t lobbyPort = lobbyConfig.port;
    if (!startOnKeptPorts({"lobby"},
                          [&]
                          {
                              lobbyConfig.port = portWish("lobby", lobbyPort);
                              lobbyList = std::make_unique<localserver::CLobbyListServer>(
                                  localserver::LobbyLists(lobbyLists), lobbyConfig,
                                  [&host] {
                                      return static_cast<std::uint32_t>(
                                          host.WithServer([](auto& s) { return s.GetPeopleCount(); }));
                                  });
                              return lobbyList->Start(error, anyAddress);
                          }))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        host.Stop();
        return 1;
    }
    std::printf("lobby port %d\n", lobbyList->GetPort());
    std::fflush(stdout);

    // The HTTPS side, when the file has a [web] section; its key and certificate live beside
    // the database.
    localserver::WebSettings webSettings;
    if (!localserver::ReadWebSettings(configPath, webSettings, error))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        lobbyList->Stop();
        host.Stop();
        return 1;
    }
    // The web games' presence service, when the file has a [presence] section; the web-game
    // list counts its players.
    localserver::PresenceSettings presenceSettings;
    std::unique_ptr<localserver::CPresenceServer> presence;
    if (!localserver::ReadPresenceSettings(configPath, presenceSettings, error))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        lobbyList->Stop();
        host.Stop();
        return 1;
    }
    if (presenceSettings.enabled)
    {
        const std::uint16_t presencePort = presenceSettings.port;
        if (!startOnKeptPorts({"presence"},
                              [&]
                              {
                                  presenceSettings.port = portWish("presence", presencePort);
                                  presence = std::make_unique<localserver::CPresenceServer>(
                                      presenceSettings, platform::SteadyClock::Instance());
                                  return presence->Start(error);
                              }))
        {
            std::fprintf(stderr, "localserver: %s\n", error.c_str());
            lobbyList->Stop();
            host.Stop();
            return 1;
        }
        // A person in the room is the game tree's already: the web games count the others, so the
        // lobby's total (tree and web games) holds each person once.
        presence->SetCountedElsewhere([&host](std::int32_t userId)
                                      { return userId > 0 && host.HasPerson(static_cast<DWORD>(userId)); });
        std::printf("presence port %d\n", presence->GetPort());
        std::fflush(stdout);
    }
    std::unique_ptr<localserver::CWebServer> web;
    std::unique_ptr<localserver::CInstallLog> installs; // the install report's page; outlives web's requests
    localserver::COfflineMessageStore offlineMessages;  // the lobby pages' offline messages
    std::unique_ptr<localserver::CLobbyPages> lobbyPages;
    // The account service, once it runs: the pages read its accounts' names and signatures.
    std::atomic<localserver::CAccountService*> pageAccounts{nullptr};
    std::unique_ptr<localserver::CUpgradeService> upgrade; // the lobby's version answer and packages
    localserver::CNetLineListeners netLines;               // the net-line test servers it names
    if (webSettings.enabled)
    {
        if (netLines.Start(anyAddress, error))
            std::printf("netline ports %d %d\n", netLines.Port(0), netLines.Port(1));
        else
            std::fprintf(stderr, "localserver: %s\n", error.c_str());
        const auto slash = config.databasePath.rfind('/');
        const std::string identityFolder = slash == std::string::npos ? "." : config.databasePath.substr(0, slash);
        const std::uint16_t webPort = webSettings.port;
        if (!startOnKeptPorts({"web"},
                              [&]
                              {
                                  webSettings.port = portWish("web", webPort);
                                  web = std::make_unique<localserver::CWebServer>(webSettings);
                                  return web->Start(identityFolder.empty() ? "/" : identityFolder, error);
                              }) ||
            !localserver::AttachInstallLog(*web, configPath, identityFolder.empty() ? "/" : identityFolder, installs,
                                           error) ||
            !localserver::AttachUpgrade(
                *web, configPath, identityFolder.empty() ? "/" : identityFolder,
                [port = lobbyList->GetPort(), server = web.get(), &netLines] {
                    return localserver::UpgradeServerList{port, server->AccountOrigin(), {netLines.Port(0), netLines.Port(1)}};
                },
                upgrade, error))
        {
            std::fprintf(stderr, "localserver: %s\n", error.c_str());
            // Stopped before the pages its requests use (declared after it) are destroyed.
            web->Stop();
            lobbyList->Stop();
            host.Stop();
            return 1;
        }
        // The lobby's pages, bulletins, offline messages and web-game list.
        // Without a configured check text the pages take the server's own secret, which
        // --client-config hands to the lobby.
        localserver::LobbyPagesSettings pageSettings;
        for (const auto& [userId, account] : config.accounts)
            if (auto name = platform::GbkToUtf8(account.nickname))
                pageSettings.nicknames[userId] = *name;
        if (!localserver::LoadPageCheckText(webSettings.checkText, identityFolder.empty() ? "/" : identityFolder,
                                            pageSettings.checkText, error) ||
            !localserver::ReadLobbyPagesSettings(configPath, pageSettings, error) ||
            !offlineMessages.Open(config.databasePath, error))
        {
            std::fprintf(stderr, "localserver: %s\n", error.c_str());
            web->Stop();
            lobbyList->Stop();
            host.Stop();
            return 1;
        }
        // The level page shows the game's own level table, the file the game reads.
        std::string levelError;
        if (!localserver::LoadLevelTable(platform::JoinPath(platform::ProgramFolder(), "GameRank.ini"),
                                         pageSettings.levels, levelError))
            std::fprintf(stderr, "localserver: %s; the level page shows none\n", levelError.c_str());
        lobbyPages = std::make_unique<localserver::CLobbyPages>(web->PageFolder(), std::move(pageSettings),
                                                                &offlineMessages, [server = presence.get()](int id)
                                                                { return server ? server->OnlineCount(id) : 0; });
        // The shop and the back pack work on the totals the room reads, through the room server
        // (a player in the room sees his beans change); the profile reads the account's record.
        localserver::PlayerRecords records;
        records.profile = [&pageAccounts](std::uint32_t userId) -> std::optional<localserver::PlayerProfile>
        {
            localserver::CAccountService* service = pageAccounts.load();
            const auto profile = service ? service->ProfileOf(userId) : std::nullopt;
            if (!profile)
                return std::nullopt;
            return localserver::PlayerProfile{profile->nickname, profile->signature, profile->gender != 0,
                                              profile->logons <= 1};
        };
        // The home page's nickname form: the account service checks and keeps the name; the room
        // takes it at the player's next entry, the log-on and the profile page from then on.
        records.rename = [&pageAccounts](std::uint32_t userId, const std::string& nickname, bool boy)
        {
            localserver::RenameAnswer answer;
            localserver::CAccountService* service = pageAccounts.load();
            if (!service)
            {
                answer.text = "这个帐号的昵称不能在这里修改。";
                return answer;
            }
            const auto stored = service->SetNickname(userId, nickname, boy ? 1 : 0);
            answer.stored = stored.result == localserver::kAccountOk;
            answer.text = stored.result == localserver::kAccountServerError ? "服务器错误，请稍后再试。" : stored.userText;
            return answer;
        };
        records.beans = [&host](std::uint32_t userId)
        { return host.WithServer([userId](localserver::CRoomServer& s) { return s.BeansOf(userId); }); };
        records.record = [&host](std::uint32_t userId) -> std::optional<localserver::GameRecord>
        {
            const std::optional<localserver::PlayerTotals> totals =
                host.WithServer([userId](localserver::CRoomServer& s) { return s.TotalsOf(userId); });
            if (!totals)
                return std::nullopt;
            return localserver::GameRecord{totals->beans, totals->score, totals->wins, totals->losses, totals->flees};
        };
        records.buy = [&host](std::uint32_t userId, int itemId, std::int64_t price, std::int64_t nowSec)
        {
            const localserver::BuyAnswer bought = host.WithServer(
                [&](localserver::CRoomServer& s) { return s.BuyItem(userId, itemId, price, nowSec); });
            localserver::PurchaseAnswer answer;
            answer.result = bought.result == localserver::BuyResult::Bought        ? localserver::PurchaseAnswer::Bought
                            : bought.result == localserver::BuyResult::TooFewBeans ? localserver::PurchaseAnswer::TooFewBeans
                                                                                    : localserver::PurchaseAnswer::Failed;
            answer.beans = bought.beans;
            return answer;
        };
        const auto held = [](const std::vector<localserver::StoredItem>& stored)
        {
            std::vector<localserver::HeldItem> items;
            for (const localserver::StoredItem& item : stored)
                items.push_back({item.itemId, item.count, item.addedSec});
            return items;
        };
        records.items = [&host, held](std::uint32_t userId)
        { return held(host.WithServer([userId](localserver::CRoomServer& s) { return s.ItemsOf(userId); })); };
        records.retiredItems = [&host, held](std::uint32_t userId)
        { return held(host.WithServer([userId](localserver::CRoomServer& s) { return s.RetiredItemsOf(userId); })); };
        records.effects = [&host](std::uint32_t userId)
        {
            std::vector<localserver::LastingEffect> effects;
            for (const localserver::StoredEffect& e :
                 host.WithServer([userId](localserver::CRoomServer& s) { return s.EffectsOf(userId); }))
                effects.push_back({static_cast<int>(e.effect), e.untilSec});
            return effects;
        };
        const auto magicFacesOf = [&host](std::uint32_t userId)
        { return host.WithServer([userId](localserver::CRoomServer& s) { return s.MagicFacesOf(userId); }); };
        records.magicFaceUntil = [magicFacesOf](std::uint32_t userId, int faceId) -> std::int64_t
        {
            for (const localserver::StoredMagicFace& face : magicFacesOf(userId))
                if (face.faceId == faceId)
                    return face.untilSec;
            return 0;
        };
        records.magicFaces = [magicFacesOf](std::uint32_t userId)
        {
            std::vector<std::pair<int, std::int64_t>> faces;
            for (const localserver::StoredMagicFace& face : magicFacesOf(userId))
                faces.emplace_back(face.faceId, face.untilSec);
            return faces;
        };
        records.wantedProp = [&host](std::uint32_t userId) -> std::optional<int>
        {
            const std::optional<DWORD> prop =
                host.WithServer([userId](localserver::CRoomServer& s) { return s.WantedProp(userId); });
            if (!prop)
                return std::nullopt;
            return static_cast<int>(*prop);
        };
        // The mailbox: the task rewards, match prizes and magic faces the totals file recorded.
        records.mail = [&host](std::uint32_t userId)
        {
            std::vector<localserver::MailEntry> entries;
            for (localserver::MailText& m : localserver::MailTextsOf(host.WithServer(
                     [userId](localserver::CRoomServer& s) { return s.MailOf(userId, localserver::kMailShown); })))
                entries.push_back({std::move(m.sender), std::move(m.subject), std::move(m.body), m.sec});
            return entries;
        };
        // How the pages know a player: an account of the service by the page key of its live
        // log-in, which only its logged-in lobby holds; a room account of the file by the key of
        // its ticket; only an id the room lets any client take (an open id, a room account without
        // a ticket) by the check text every client's cfg carries. Both keys are made with the
        // server's own page secret, so the digests in the ini and the database alone make none.
        localserver::AccountSettings accountSettings;
        std::string accountError;
        const bool serviceIds =
            localserver::ReadAccountSettings(configPath, accountSettings, accountError) && accountSettings.enabled;
        std::string pageSecret;
        if (!localserver::LoadPageSecret(identityFolder.empty() ? "/" : identityFolder, pageSecret, error))
        {
            std::fprintf(stderr, "localserver: %s\n", error.c_str());
            web->Stop();
            lobbyList->Stop();
            host.Stop();
            return 1;
        }
        records.pageKey = [&pageAccounts, &config, serviceIds, pageSecret = std::move(pageSecret),
                           checkText = lobbyPages->Settings().checkText](std::uint32_t userId) -> std::optional<std::string>
        {
            if (localserver::CAccountService* service = pageAccounts.load())
            {
                localserver::PageKeyAnswer answer = service->PageKey(userId);
                if (answer.isAccount)
                    return answer.key.empty() ? std::nullopt : std::optional(std::move(answer.key));
            }
            else if (serviceIds && userId >= localserver::kFirstAccountUserId)
            {
                return std::nullopt; // the service's, before it runs or after it stopped
            }
            if (const auto account = config.accounts.find(userId); account != config.accounts.end())
                return account->second.ticketSha256.empty()
                           ? checkText
                           : localserver::PageKeyOf(pageSecret, account->second.ticketSha256);
            if (config.openAccounts)
                return checkText;
            return std::nullopt;
        };
        lobbyPages->SetPlayerRecords(std::move(records));
        (void)lobbyPages->Attach(web->Pages());
        (void)localserver::AttachRoomPages(web->Pages(), web->PageFolder());
        (void)localserver::AttachMagicFaces(web->Pages(), platform::ProgramFolder() + "/magicface",
                                            [server = web.get()] { return server->Origin(); });
        (void)localserver::AttachSearchPage(*web, localserver::SearchEntriesOf(searchLists, lobbyPages->Settings().webGames));
        // The page a game opens when the player's display cannot be used.
        (void)web->RegisterPath("/faq/display.html", [folder = &web->PageFolder()](const localserver::WebRequest&)
        {
            std::string page;
            if (!folder->Read("faq-display.html", page))
                return localserver::WebResponse::Html(localserver::FallbackNotFoundPage(), 404);
            return localserver::WebResponse::Html(page);
        });
        if (signUp)
            (void)localserver::AttachMatchRulePage(web->Pages(), signUp->Settings());
        else
            (void)localserver::AttachNoMatchPage(web->Pages());
        std::printf("web port %d\n", web->GetPort());
        std::fflush(stdout);
    }
    // The account service, when the file has an [account] section; it shares the identity.
    std::unique_ptr<localserver::CAccountSetup> accounts;
    if (!startOnKeptPorts({"account"},
                          [&] {
                              return localserver::StartAccountService(configPath, config.databasePath, host, web.get(),
                                                                      accounts, error, portWish);
                          }))
    {
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
        if (web)
            web->Stop();
        lobbyList->Stop();
        host.Stop();
        return 1;
    }
    if (accounts)
    {
        pageAccounts.store(&accounts->Service());
        std::printf("account port %d\n", accounts->GetPort());
        std::fflush(stdout);
        // The sign-up link and the match room take the account service's tickets as the room does.
        if (signUp)
            signUp->SetAccountCheck(
                [service = &accounts->Service()](DWORD userId, const std::string& logonText)
                {
                    const localserver::TicketAnswer answer = service->CheckTicket(userId, logonText);
                    localserver::AccountTicketAnswer out;
                    out.isAccount = answer.isAccount;
                    out.valid = answer.valid;
                    out.disabled = answer.disabled;
                    out.nickname = platform::Utf8ToGbk(answer.nickname).value_or(std::string());
                    out.gender = static_cast<BYTE>(answer.gender);
                    return out;
                });
        // The match room ends the links of ended log-ins as the room does.
        if (signUp)
            accounts->WatchLogins(signUp->MatchRoomHost());
    }
    // With accounts, a web game's presence counts only players logged on to the account service.
    if (accounts && presence)
        presence->SetUserCheck([service = &accounts->Service()](std::int32_t userId)
                               { return userId > 0 && service->HasLiveTicket(static_cast<DWORD>(userId)); });
    // The messenger service, when the file has a [messenger] section.
    std::unique_ptr<localserver::CMessengerServer> messenger;
    if (!startOnKeptPorts({"messenger"},
                          [&] {
                              return localserver::StartMessengerService(configPath, config,
                                                                        accounts ? &accounts->Service() : nullptr,
                                                                        messenger, error, portWish);
                          }))
        std::fprintf(stderr, "localserver: %s\n", error.c_str());
    else if (messenger)
    {
        std::printf("messenger port %d\n", messenger->GetPort());
        std::fflush(stdout);
    }
    // The ports every service got, for the next start.
    ports.Remember("room", host.GetPort());
    ports.Remember("lobby", lobbyList->GetPort());
    if (signUp)
    {
        ports.Remember("signup", signUp->Host().GetPort());
        ports.Remember("matchroom", signUp->MatchRoomHost().GetPort());
    }
    if (presence)
        ports.Remember("presence", presence->GetPort());
    if (web)
        ports.Remember("web", web->GetPort());
    if (accounts)
        ports.Remember("account", accounts->GetPort());
    if (messenger)
        ports.Remember("messenger", messenger->GetPort());
    if (std::string portError; !ports.Save(portError))
        std::fprintf(stderr, "localserver: %s\n", portError.c_str());
    // The lobby's client configuration, once everything listens; the server serves on either way.
    if (!clientConfigFolder.empty())
    {
        localserver::ClientConfigValues values;
        std::string salt;
        if (web && upgrade && localserver::LoadReportSalt(configPath, dataFolder, salt, error))
        {
            values.webPort = web->GetPort();
            values.pinSha256 = web->Identity().pinSha256;
            values.publicKeyPem = upgrade->PublicKeyPem();
            values.checkText = lobbyPages ? lobbyPages->Settings().checkText : webSettings.checkText;
            values.reportSalt = salt;
            values.presencePort = presence ? presence->GetPort() : 0;
        }
        values.messengerPort = messenger ? messenger->GetPort() : 0;
        if (localserver::WriteClientConfig(clientConfigFolder, values, error))
            std::printf("client config %s\n", clientConfigFolder.c_str());
        else
            std::printf("client config failed: %s\n", error.c_str());
        std::fflush(stdout);
    }
    int signal = 0;
    sigwait(&signals, &signal);
    // The sign-up service first: no match starts while the rest stops, and the fees of the players
    // still waiting go back at once.
    std::size_t matches = 0;
    if (signUp)
    {
        signUp->SetAccountCheck(nullptr);
        signUp->MatchRoomHost().SetLoginBook(nullptr);
        matches = signUp->FinishedMatches();
        signUp->Stop();
        signUp->SetRoomHost(nullptr);
    }
    if (messenger)
        messenger->Stop();
    const localserver::RoomServerStats stats =
        host.WithServer([](localserver::CRoomServer& server) { return server.GetStats(); });
    if (presence)
    {
        presence->SetUserCheck(nullptr);
        presence->SetCountedElsewhere(nullptr);
    }
    if (web)
        web->Stop(); // before the account service the pages read goes
    pageAccounts.store(nullptr);
    if (accounts)
        accounts->Stop();
    if (presence)
        presence->Stop();
    lobbyList->Stop();
    host.Stop();
    // What the referee saw, for whoever started the server (the end-to-end tests read it).
    std::printf("games %llu illegal %llu refused %llu\n", static_cast<unsigned long long>(stats.gamesPlayed),
                static_cast<unsigned long long>(stats.illegalMoves),
                static_cast<unsigned long long>(stats.refusedPackets));
    if (signUp)
        std::printf("matches %zu\n", matches);
    std::fflush(stdout);
    return 0;
}
