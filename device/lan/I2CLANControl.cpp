/*
 * Drives devices reached over TCP. A scan splits each host:port target, knocks every distinct host
 * and info port together, asks each answering target for its info on the port after its data port,
 * and opens a data connection to every device whose holder matches the check. Each connection is
 * kept in devices_ under its host and added as a master named by that host, and command exchanges
 * find the socket again through that name. CloseAll advances a scan generation, so loss reports
 * posted for connections of an earlier scan are dropped. A loss found by a posted report or by the
 * keep-alive knock switches keep-alive off and is passed to DeviceLost.
 */
#include "device/lan/I2CLANControl.h"

#include "device/Format.h"
#include "device/lan/LanSocket.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace qrb::device {

// Both log levels start at zero and keep-alive starts off; only a scan that found a device
// switches it on.
TI2CLANControl::TI2CLANControl() : TWireControl(kLANWireTraits) {
    LogLevel = 0;
    I2CLogLevel = 0;
    SetKeepAlive(false);
}

// Keep-alive is switched off first, then every connection is closed.
TI2CLANControl::~TI2CLANControl() {
    SetKeepAlive(false);
    CloseAllSockets();
}

// ---- connections ---------------------------------------------------------------------------

void TI2CLANControl::CloseAllSockets() {
    // Each connection stops, shuts down and joins its reader before it closes.
    devices_.clear();
}

// Linear search, compared with SameText; the first match is returned and null when none matches.
// The scan never adds a second connection for a host already listed, so a host has at most one
// entry.
TI2CSocket* TI2CLANControl::FindSocket(const std::string& host) {
    for (auto& [name, socket] : devices_)
        if (SameText(name, host)) return socket.get();
    return nullptr;
}

// Only logs the connection; it changes no state.
void TI2CLANControl::SocketConnect(const TI2CSocket& socket) {
    Log(0, Format("[LAN] connected to %s at port %s.", socket.RemoteHost(), socket.RemotePort()));
}

// The generation and host are copied into the task, so it does not depend on the caller's data.
// The task is posted with lifetime_, and ConnectionLost checks both values when the task runs.
void TI2CLANControl::PostLoss(uint64_t generation, const std::string& host) {
    MainLoop().Post(lifetime_, [this, generation, host] { ConnectionLost(generation, host); });
}

// Each connection is reported at most once: a report from an earlier generation, for a host no
// longer listed, or for a connection already marked is dropped. Otherwise the connection is
// marked, keep-alive stops and the host goes to DeviceLost.
void TI2CLANControl::ConnectionLost(uint64_t generation, const std::string& host) {
    if (generation != ScanGeneration()) return; // a connection of an earlier scan
    TI2CSocket* socket = FindSocket(host);
    if (socket == nullptr || socket->LossReported) return;
    socket->LossReported = true;
    SetKeepAlive(false);
    // The handler may rescan or close everything: nothing of the connection is used after it.
    const std::string name = socket->RemoteHost();
    DeviceLost(name);
}

// A port outside 1..65535, such as 65536, fails without any connect. Otherwise the answer is only
// whether a TCP connect succeeds within KnockMs; nothing is sent.
bool TI2CLANControl::Knock(const std::string& host, int32_t port) {
    if (port < 1 || port > 65535) return false;
    lan::TFd probe = lan::ConnectTcp(host, static_cast<uint16_t>(port), Deadlines.KnockMs);
    return probe.Valid();
}

// Exactly TInfoAnswer::Size bytes must arrive before the deadline. A shorter count, from a
// time-out or a closed peer, fails before Decode is tried.
bool ReceiveInfoAnswer(int fd, const lan::TDeadline& deadline, TInfoAnswer& answer) {
    uint8_t raw[TInfoAnswer::Size] = {};
    size_t got = lan::ReceiveUpTo(fd, raw, sizeof raw, deadline);
    if (got != TInfoAnswer::Size) return false;
    return TInfoAnswer::Decode(raw, got, answer);
}

namespace {

// The info port of a data port text: the port plus one, 0 when the text is no number.
int64_t InfoPortOf(const std::string& portText) {
    int32_t port = 0;
    // For example, "5000" gives 5001 and "abc" gives 0. The widening to int64_t keeps the plus one
    // from overflowing int32_t.
    return TryStrToInt(portText, port) ? static_cast<int64_t>(port) + 1 : 0;
}

bool ValidInfoPort(int64_t infoPort) {
    // "-1" gives 0 and fails, "0" gives 1 and passes, and "65533" gives 65534 and passes.
    return infoPort >= 1 && infoPort <= 65534;
}

} // namespace

bool TI2CLANControl::RequestInfo(const std::string& host, const std::string& portText, TInfoAnswer& answer) {
    // Passes no knock result, so the full overload knocks the info port itself.
    return RequestInfo(host, portText, std::nullopt, answer);
}

// The info exchange uses its own connection, apart from the knock and the data connection. The
// request is sent within InfoConnectMs, and the answer must arrive within InfoReceiveMs.
bool TI2CLANControl::RequestInfo(const std::string& host, const std::string& portText,
                                 std::optional<bool> knocked, TInfoAnswer& answer) {
    // It is reset first, so every false return leaves a default answer.
    answer = TInfoAnswer{};
    int32_t port = 0;
    if (!TryStrToInt(portText, port)) Log(0, Format("[LAN] info reqeust error: invalid port %s.", portText));
    const int64_t infoPort = InfoPortOf(portText);
    if (!ValidInfoPort(infoPort)) {
        Log(0, Format("[LAN] info reqeust error: invalid port %d.", infoPort));
        return false;
    }
    // The scan passes the result of its joint knock; only a caller without one makes a knock here.
    if (!knocked.has_value()) knocked = Knock(host, static_cast<int32_t>(infoPort));
    if (!*knocked) {
        Log(0, Format("[LAN] no answer at %s on port %d.", host, infoPort));
        return false;
    }
    // The knock's connection is not reused, so a second connect to the info port is made.
    lan::TFd client = lan::ConnectTcp(host, static_cast<uint16_t>(infoPort), Deadlines.InfoConnectMs);
    if (!client.Valid()) return false;
    const auto request = TInfoRequest::Encode();
    // The send gets a fresh deadline counted from now, not what remains of the connect's.
    if (!lan::SendAll(client.Get(), request.data(), request.size(), lan::TDeadline(Deadlines.InfoConnectMs)))
        return false;
    return ReceiveInfoAnswer(client.Get(), lan::TDeadline(Deadlines.InfoReceiveMs), answer);
}

// ---- scan ------------------------------------------------------------------------------------

bool TI2CLANControl::Scan() {
    // Any std::exception becomes a runtime_error with the bilingual prefix followed by its own
    // text. A false from ScanTargetsNow is returned unchanged.
    try {
        return ScanTargetsNow();
    } catch (const std::exception& e) {
        throw std::runtime_error(
            std::string("Fehler beim Scannen des LAN/Error on scanning of Network:\r\n") + e.what());
    }
}

bool TI2CLANControl::ScanTargetsNow() {
    // Old connections are closed and the generation is advanced before anything new is made, so
    // their loss reports are dropped. The result is false only when no targets are set, and true
    // even when no device is found.
    SetKeepAlive(false);
    CloseAll();
    if (ScanTargets.Empty()) return false;
    struct TTarget {
        std::string Text, Host, Port;
        std::optional<bool> Knocked; // the result of its knock made ahead of the walk
    };
    std::vector<TTarget> targets;
    for (const std::string& text : ScanTargets) {
        TTarget t{text, text, text, std::nullopt};
        if (size_t colon = text.find(':'); colon != std::string::npos) {
            t.Host = text.substr(0, colon);
            t.Port = text.substr(colon + 1);
        }
        targets.push_back(std::move(t));
    }
    // Every distinct host and info port is knocked at once, so that targets which do not answer
    // cost one knock window together, also several ports of one host. A target with an invalid
    // port is never knocked.
    std::vector<lan::TKnock> knocks;
    // Each target maps to its knock entry; SIZE_MAX marks a target with an invalid port, whose
    // Knocked stays empty.
    std::vector<size_t> knockOf(targets.size(), SIZE_MAX);
    for (size_t i = 0; i < targets.size(); ++i) {
        const TTarget& t = targets[i];
        const int64_t infoPort = InfoPortOf(t.Port);
        if (!ValidInfoPort(infoPort)) continue;
        const auto same = std::find_if(knocks.begin(), knocks.end(), [&](const lan::TKnock& k) {
            return k.Port == infoPort && SameText(k.Host, t.Host);
        });
        // The index is taken before any push_back. When no entry matches, same is end(), so the
        // index equals the old size, which is where the new entry lands. "a:5000" and "A:5000"
        // share entry 0.
        knockOf[i] = static_cast<size_t>(same - knocks.begin());
        if (same == knocks.end())
            knocks.push_back(lan::TKnock{t.Host, static_cast<uint16_t>(infoPort), false});
    }
    // From the program's end on the scan stops at its next request: the knocks, a target's info
    // request, its connect.
    if (!ScanMustStop()) lan::KnockAll(knocks, Deadlines.KnockMs);
    for (size_t i = 0; i < targets.size(); ++i)
        if (knockOf[i] != SIZE_MAX) targets[i].Knocked = knocks[knockOf[i]].Answered;

    for (const TTarget& t : targets) {
        if (ScanMustStop()) break;
        const std::string& target = t.Text;
        const std::string& host = t.Host;
        const std::string& port = t.Port;
        Log(0, Format("[LAN] scanning IP %s at port %s ...", host, port));
        if (FindSocket(host) != nullptr) {
            // Connections are found by host: a second one would take the first one's answers.
            Log(0, Format("[LAN] target %s skipped: %s is already connected.", target, host));
            continue;
        }
        TInfoAnswer info;
        if (!RequestInfo(host, port, t.Knocked, info)) {
            Log(0, Format("[LAN] no answer to info request at %s.", host));
            continue;
        }
        // Only a device reporting the holder given to HolderIs is connected; any other holder is
        // logged and skipped.
        if (!info.HolderIs(0, 0, 0, 0)) {
            Log(0, Format("[LAN] device found at %s. Device is already connected to %s", host,
                          info.HolderText()));
            continue;
        }
        if (ScanMustStop()) break;
        // The index is taken before AddMaster, so the socket's index matches the master's position
        // in Masters.
        const int32_t index = MasterCount();
        std::unique_ptr<TI2CSocket> socket;
        try {
            // A constructor that throws means no data connection was made, and only that target is
            // skipped. The current generation goes with the socket, so its later loss posts can be
            // matched against it.
            socket = std::make_unique<TI2CSocket>(host, port, Deadlines.DataConnectMs, *this, index,
                                                  ScanGeneration());
        } catch (const std::exception&) {
            Log(0, Format("[LAN] no device found at %s.", host));
            continue;
        }
        devices_.emplace_back(host, std::move(socket));
        // The master is named by the host, which FindEntry and GetDeviceName use to find the
        // socket again.
        AddMaster(std::make_unique<TI2CMaster>(host, index));
        Log(0, Format("[LAN] device found at %s. QRB730 device (series %d), serial is %5.5d", host,
                      info.Series, info.Serial));
    }
    Log(0, Format("[LAN] device status: %d device(s) found", MasterCount()));
    // Keep-alive runs only when at least one device was found and the program's end is not
    // reached.
    if (MasterCount() > 0 && !EndReached()) SetKeepAlive(true);
    return true;
}

bool TI2CLANControl::CloseAll() {
    // The generation is advanced before the sockets close, so a loss they post while closing
    // carries the old generation and is dropped.
    AdvanceGeneration();
    CloseAllSockets();
    ClearMasters();
    return true;
}

// Knocks each connection's info port in turn, each for up to KnockMs. The first that gets no
// answer is marked as reported, so a posted loss for it is ignored. It then stops keep-alive, goes
// to DeviceLost, and leaves the rest of the list unchecked on this tick.
void TI2CLANControl::KeepAliveTimer(const void*) {
    for (auto& [host, socket] : devices_) {
        if (Knock(socket->RemoteHost(), socket->InfoPort())) continue;
        SetKeepAlive(false);
        socket->LossReported = true;
        // The handler may rescan or close everything: nothing of the list is used after it.
        const std::string name = socket->RemoteHost();
        DeviceLost(name);
        return;
    }
}

// ---- the exchange of the command set -----------------------------------------------------------

TWireDevice* TI2CLANControl::FindEntry(int index) {
    // Returns null for an index out of range, and also when no connection with the master's host
    // exists any more.
    if (index < 0 || index >= MasterCount()) return nullptr;
    return FindSocket(Masters[static_cast<size_t>(index)].Name);
}

bool TI2CLANControl::Exchange(TWireDevice& device, const TCommandBlock& request, TCommandBlock& answer) {
    // The cast relies on the device being one that FindEntry handed out, and FindEntry only
    // returns TI2CSocket objects from devices_.
    return static_cast<TI2CSocket&>(device).Exchange(request, answer, Deadlines.AnswerMs);
}

// ---- device name ----------------------------------------------------------------------------

void TI2CLANControl::GetDeviceName(int32_t index, std::string& text) {
    if (!CheckIndex(index, text)) return;
    text = "<n/a>";
    if (TI2CSocket* socket = FindSocket(Masters[static_cast<size_t>(index)].Name))
        text = Format("ETH on %s:%s", socket->RemoteHost(), socket->RemotePort());
}

} // namespace qrb::device
