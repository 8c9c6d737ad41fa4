#pragma once
// The remote mode's class requests whose outcome the clerk was not told:
// the reply was lost and the tier could not be asked again in time, so the
// tier may or may not have run the classes. Their request IDs wait in a
// small file of the clerk's own; the next run or start-up that reaches the
// tier asks it what became of them (the tier keeps each request's outcome
// for days) and tells the clerk. Asking is a read: it never runs a class.
#include <map>
#include <string>
#include <vector>

#include "data/named_read.h"

namespace tq {

class DataAccess;

struct UnconfirmedRequest {
  std::string requestId;
  std::string tier;  // the connection text as shown, its password masked
  std::string branch;
  std::string feeYm;  // as typed
  std::vector<std::string> classNos;
  long long sentAt = 0;  // seconds since 1970
};

// The clerk's file: $XDG_STATE_HOME/tq47150/unconfirmed-requests.json, or
// under ~/.local/state when the variable is not set.
std::string UnconfirmedRequestsFile();

// Kept until the tier has told their outcome. Each change rewrites the file
// whole under a lock of its own, through a file renamed over it, so that
// two programs of the clerk at once lose none and a crash leaves the old
// file or the new. Throws std::runtime_error when the file cannot be
// written.
void NoteUnconfirmedRequest(const UnconfirmedRequest& request);
std::vector<UnconfirmedRequest> ReadUnconfirmedRequests();
void ForgetUnconfirmedRequests(const std::vector<std::string>& requestIds);
// The classes told of each request, by its ID; a request with none left is
// forgotten.
void ForgetToldClasses(const std::map<std::string, std::vector<std::string>>& told);

// What the tier holds of a request: a row that it took the ID (no class)
// and each class's outcome as it recorded it.
NamedRead RequestOutcomesRead(const std::string& requestId);

// Asks the tier of the remote mode for the outcomes of the clerk's
// unconfirmed requests made through it, tells in one box the classes it
// knows, and forgets those told; the rest, and a tier that cannot be asked
// now, are asked next time.
void ShowSettledRequests(DataAccess& data);

}  // namespace tq
