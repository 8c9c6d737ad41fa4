#pragma once
// A reply of the tier that could not be read: one text wherever a reply is
// read, naming the tier and what was wrong with the reply.
#include <string>
#include <string_view>

#include "data/db_error.h"

namespace tq {

struct MalformedReply {
  std::string tier;        // the tier's address as errors show it (password masked)
  std::string_view fault;  // what was wrong with the reply
  std::string statement;   // what was asked
};

// "遠端服務的回覆格式不正確：<tier>（<fault>）", with the wire's number.
DbError MalformedReplyError(const MalformedReply& reply);

}  // namespace tq
