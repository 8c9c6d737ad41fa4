#pragma once
// The remote mode's run lease, kept in TQ_RUN_LOCK so that every tier and
// every node of a cluster sees it: one run at a time per branch, class and
// fee month, whether the run is direct or goes through a tier. The lease
// is taken as the direct run takes its claim (the named lock, then the
// class's row, made first where it is missing, read for update in a
// transaction), but committed at once,
// since a remote run's statements are not one transaction.
#include <string>

#include "data/connection.h"
#include "data/remote_object.h"
#include "data/remote_wire.h"

namespace tq::tier {

struct LeaseAnswer {
  RunLease lease;            // granted with its id, or refused with the holder
  long long leaseUntil = 0;  // seconds since 1970 on the database's clock
};

// Takes the lease unless another run holds the class and month. A
// deadlock, a lock wait or a cluster's certification conflict is tried
// again for a few seconds; one that outlasts them is raised, never told as
// a refusal. Throws DbError.
LeaseAnswer TakeRunLease(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds);

// Frees the lease with this id; nothing when it is no longer there.
void FreeRunLease(Connection& connection, const std::string& leaseId);

// True while the lease is still this client's and has not run out; renews
// it when less than half of its time is left. Throws DbError.
bool KeepRunLease(Connection& connection, const HeldRunLease& lease, int leaseSeconds);

}  // namespace tq::tier
