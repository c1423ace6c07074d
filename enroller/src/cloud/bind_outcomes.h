// The bind's outcomes: each way a step of the bind ends with a code and message of the bind's own
// (step, error code, message), and the status codes of the cloud center's replies that count as
// success. The steps name their rows; nothing else holds these numbers.
#pragma once

#include <cstdint>
#include <string>

#include "cloud/bind_messages.h"

enum class BindFailure {
    NotStarted,           // set before anything else
    NoAddress,            // ReadXmlAttribute found no cloud center address
    LoginTransferFailed,  // the login's transfer failed
    LoginNotJson,         // the login's reply is not JSON
    NoMachineMark,        // the upload has no machine mark or IPv4 address
    UploadTransferFailed,
    UploadNotJson,
};

struct BindOutcome {
    BindFailure failure;
    const char* step;  // where in the bind it happens
    bool setsCode;     // false: the code stays as the step before left it
    int32_t code;
    const char* message;  // code page 936 (bind_messages.h); null: the message stays as it was
};

inline constexpr BindOutcome kBindOutcomes[] = {
    {BindFailure::NotStarted, "entry", true, -10, nullptr},
    {BindFailure::NoAddress, "address", true, -1, kMessageNoAddress},
    {BindFailure::LoginTransferFailed, "login", true, -3, kMessageCommunication},
    {BindFailure::LoginNotJson, "login", true, -4, kMessageUnreadableReply},
    {BindFailure::NoMachineMark, "upload", false, 0, kMessageNoMachineMark},
    {BindFailure::UploadTransferFailed, "upload", true, -5, kMessageCommunication},
    {BindFailure::UploadNotJson, "upload", true, -6, kMessageUnreadableReply},
};

// The row of a failure.
constexpr const BindOutcome& OutcomeOf(BindFailure failure) {
    return kBindOutcomes[static_cast<int>(failure)];
}
static_assert(OutcomeOf(BindFailure::UploadNotJson).failure == BindFailure::UploadNotJson,
              "the rows stand in the order of BindFailure");

// Sets the error code and message as the failure's row says (the message through
// StoredTextToAnsi); what the row leaves unchanged stays as it was.
void ReportBindFailure(BindFailure failure, std::string& errorMessage, int32_t& errorCode);

// One exchange with the cloud center (login or upload): its failures and the reply statuses that
// mean success.
struct ExchangeCodes {
    BindFailure transferFailed;
    BindFailure notJson;
    int32_t success[2];
};
// Whether a reply's status is one of the exchange's successes.
constexpr bool IsSuccess(const ExchangeCodes& codes, int32_t status) {
    return status == codes.success[0] || status == codes.success[1];
}
inline constexpr ExchangeCodes kLoginExchange = {
    BindFailure::LoginTransferFailed, BindFailure::LoginNotJson, {0, 24}};
inline constexpr ExchangeCodes kUploadExchange = {
    BindFailure::UploadTransferFailed, BindFailure::UploadNotJson, {0, 304}};
