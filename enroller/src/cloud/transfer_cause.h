// The cause line of a transfer to the cloud center that failed, from what the transfer saw.
#pragma once

#include "cloud/peer_check.h"

#include <string>

// What a failed transfer left to tell its cause by.
struct TransferFacts {
    int curlCode = 0;  // the CURLcode of the transfer
    std::string host;  // the URL's host and port
    long port = 443;
    std::string proxy;       // the proxy libcurl went through ("" for none)
    long proxyStatus = 0;    // the HTTP status of the proxy's answer to CONNECT, 0 for none
    bool connected = false;  // a connection (to the host or the proxy) was made
    const PeerCheck* peer = nullptr;  // the trust of the transfer and what the handshake showed
};

// One line, in the ANSI code page, for the operator: what was tried and what went wrong.
std::string DescribeTransferFailure(const TransferFacts& facts);

// The cause when no libcurl handle could be made at all.
std::string DescribeNoHandle();

// The proxy libcurl takes for an https URL to this host from the environment (https_proxy,
// then all_proxy, each in lower case first; none when no_proxy names the host), or "".
std::string ProxyFromEnvironment(const std::string& host);
