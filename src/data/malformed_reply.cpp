/*
 * Packs an unreadable reply into one DbError, whose kind stays the default, Other.
 */
#include "data/malformed_reply.h"

#include "data/remote_wire.h"

namespace tq {

DbError MalformedReplyError(const MalformedReply& reply) {
  return DbError(wire::kMalformedReply,
                 "遠端服務的回覆格式不正確：" + reply.tier + "（" + std::string(reply.fault) + "）", reply.statement);
}

}  // namespace tq
