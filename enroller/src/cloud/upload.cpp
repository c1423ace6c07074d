// The registration upload between login and logout.
#include "cloud/upload.h"

#include "cloud/bind_outcomes.h"
#include "platform/encoding.h"
#include "cloud/envelope.h"
#include "cloud/envelope_exchange.h"
#include "machine/host_profile.h"
#include "machine/machine_mark.h"
#include "platform/text.h"

// Each of the eleven keys is set even when its text is empty, so the object's shape doesn't depend
// on what the profile found. The mark travels under "newMachineId"; a machineType of 3 goes out as
// the text "3".
Json::Value MakeRegistrationObject(const MachineRegistration& r) {
    Json::Value object(Json::objectValue);
    object["token"] = r.token;
    object["groupId"] = -1;
    object["machineName"] = r.machineName;
    object["newMachineId"] = r.machineMark;
    object["type"] = Int64ToDecimal(r.machineType);
    object["mac"] = r.mac;
    object["ip"] = r.ip;
    object["operatingSystem"] = r.operatingSystem;
    object["osType"] = Int64ToDecimal(r.osType);
    object["softwareVersion"] = r.softwareVersion;
    object["packageNum"] = r.packageNum;
    return object;
}

bool upload_detail::UploadRegisterMachineWith(MarkSource markSource, const std::string& address,
                                              const std::string& token, const std::string& baseDir,
                                              std::string& errorMessage, int32_t& errorCode,
                                              CloudCall& call) {
    MachineRegistration r;
    r.token = token;
    // Outputs go by position and don't follow the struct's order. Most are plain strings, so a
    // swapped pair would still compile and post, say, the mac under "ip".
    CollectHostProfile(r.ip, r.operatingSystem, baseDir, r.mac, r.softwareVersion, r.packageNum,
                       r.machineType, r.osType, r.machineName);
    markSource(r.machineMark);
    // Cleared before the check below, so that a refusal there can't leave the cause of an earlier
    // exchange in `call`.
    call.cause.clear();
    // These two are required; other profile values may be empty and are still posted.
    if (r.machineMark.empty() || r.ip.empty()) {
        ReportBindFailure(BindFailure::NoMachineMark, errorMessage, errorCode);
        return false;
    }

    const std::string url = CloudCenterUrl(address, "/client/upload_register_machine");
    ReplyStatus status;
    // `status` ends with this function; callers learn the outcome from the result and errorCode.
    return ExchangeWithCloudCenter(url, MakeMessageBody(MakeRegistrationObject(r)), 20,
                                   kUploadExchange, errorMessage, errorCode, status, call);
}

bool UploadRegisterMachine(const std::string& address, const std::string& token,
                           const std::string& baseDir, std::string& errorMessage,
                           int32_t& errorCode, CloudCall& call) {
    return upload_detail::UploadRegisterMachineWith(GetMachineMark, address, token, baseDir,
                                                    errorMessage, errorCode, call);
}
