#pragma once
// The statement texts of the system are written once, for every database.
// SQLite reads two of their forms differently, so its driver adapts them
// before it prepares a statement:
//  - Left(text,n) and Right(text,n): SQLite's parser takes "Left(" and
//    "Right(" for the start of a join, so the calls get a quoted function
//    name ("Left"(text,n)), which it reads as a call.
//  - the two-table update of the new-price step, UPDATE T1 A,T2 B SET
//    A.x=... WHERE ..., which SQLite writes as UPDATE T1 AS A SET x=...
//    FROM T2 AS B WHERE ...
//  - a string literal holding NUL bytes (a student number stored with one):
//    SQLite's parser ends a statement at the first NUL, so the literal
//    becomes ('ab'||char(0)||'cd'), the same text.
// Apart from that, string literals, quoted names and comments, as SQLite
// reads them (data/sql_tokens.h), are never touched.
#include <string>
#include <string_view>

namespace tq {

std::string QuoteLeftRightCalls(std::string_view statement);

// The statement unchanged unless it is an update of several tables.
std::string RewriteMultiTableUpdate(std::string_view statement);

// Every string literal that holds NUL bytes written as an expression
// without them; everything else unchanged.
std::string SpellOutNulBytes(std::string_view statement);

// All three adaptations, in the order the driver applies them.
std::string AdaptStatementForSqlite(std::string_view statement);

}  // namespace tq
