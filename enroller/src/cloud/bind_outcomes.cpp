// Reporting a row of the bind's outcomes.
#include "cloud/bind_outcomes.h"

#include "platform/encoding.h"

void ReportBindFailure(BindFailure failure, std::string& errorMessage, int32_t& errorCode) {
    const BindOutcome& outcome = OutcomeOf(failure);
    if (outcome.setsCode) errorCode = outcome.code;
    if (outcome.message) errorMessage = StoredTextToAnsi(outcome.message);
}
