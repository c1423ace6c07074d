// One exchange with the cloud center in the envelope's terms: post, read the status, and turn
// each way it can fail into the error code and message the bind run reports.
#pragma once

#include "cloud/bind_outcomes.h"
#include "cloud/envelope.h"
#include "cloud/transport.h"

#include <cstdint>
#include <string>

// Posts the body and reads the reply. True when the status is one of the success codes; the
// status then stands in the error code and the reply in `status`. Otherwise false with the
// error code and message of the failure `codes` names, the message being the reply's "errormeg" for
// any other status. When no request handle could be made, both outputs stay untouched. The
// transfer's trust comes from `call`, which holds the cause of a failed transfer or of a reply
// that is not JSON when the call returns.
bool ExchangeWithCloudCenter(const std::string& url, const std::string& body,
                             long connectTimeoutSeconds, const ExchangeCodes& codes,
                             std::string& errorMessage, int32_t& errorCode, ReplyStatus& status,
                             CloudCall& call);
