// The post-and-read step shared by the login and the registration upload.
#include "cloud/envelope_exchange.h"

#include "cloud/bind_causes.h"
#include "platform/cause_text.h"
#include "cloud/transport.h"

#include <string>

bool ExchangeWithCloudCenter(const std::string& url, const std::string& body,
                             long connectTimeoutSeconds, const ExchangeCodes& codes,
                             std::string& errorMessage, int32_t& errorCode, ReplyStatus& status,
                             CloudCall& call) {
    std::string reply;
    switch (PostToCloudCenter(url, body, connectTimeoutSeconds, reply, call)) {
        case TransportOutcome::NoHandle:
            return false;
        case TransportOutcome::TransferFailed:
            ReportBindFailure(codes.transferFailed, errorMessage, errorCode);
            return false;
        case TransportOutcome::Completed:
            break;
    }
    status = ReadReplyStatus(reply);
    if (!status.parsed) {
        // Most often a proxy's or gateway's page, or another server at the address: its
        // status says which.
        call.cause = CauseText(kCauseReplyNotJson, {std::to_string(call.replyStatus)});
        ReportBindFailure(codes.notJson, errorMessage, errorCode);
        return false;
    }
    errorCode = status.statusCode;
    if (!IsSuccess(codes, status.statusCode)) {
        errorMessage = ReplyMemberText(status.root, "errormeg");
        return false;
    }
    return true;
}
