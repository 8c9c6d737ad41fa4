// The tier's own work as an attacker and a lossy link meet it: a class
// request refused, with the database untouched, for a signature, a key, a
// size, a form, a time stamp or a user the tier does not accept; a request
// captured and sent again answered with its first outcome and never run
// again, one changed by a character refused; a reply lost on the way,
// asked again by the client with the same ID, answered without a second
// run; and a request the tier met a conflict on asked again.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "data/statement_signing.h"
#include "feerun/class_request.h"
#include "feerun/run_history.h"
#include "feerun/run_record.h"
#include "remote_tier_fixture.h"
#include "reply_dropper.h"
#include "support/stopping_after.h"
#include "tools/fee_rows.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The clerk's computer: a name long enough for two letters 40 places apart.
const std::string kComputer = "clerk-abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";

ClassRequest DemoRequest(std::vector<std::string> classes = {"A9401"}) {
  ClassRequest request;
  request.stamp = {NewRequestId(), SecondsNow()};
  request.runId = NewRequestId();
  request.userId = "DEMO";
  request.computer = kComputer;
  request.processId = 42;
  request.shared.Branch = "01";
  request.shared.FeeYmText = "9405";
  request.classNos = std::move(classes);
  return request;
}

// The request's body sealed in its envelope under a signing file's key.
std::string Sealed(std::string_view path, const ClassRequest& request, const std::string& weights = kTierWeights,
                   const std::string& key = kTierKey) {
  return wire::SealedBody(RequestKeyOf(weights, key), path, request.stamp, ClassRequestBody(request));
}

// A report as the clerk reads it; how long the class took is the client's
// to measure.
std::string Shown(ClassReport report) {
  report.duration = {};
  return ClassReportText(report);
}

class ClassRequestTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }

  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client http(tier_->Address());
    return http.Post(path, body, "application/json");
  }
  // The automatic lines of the class's month, each changed by hand: a run
  // rewrites them, so that a second run shows.
  void EditByHand() {
    Admin().Execute("UPDATE TQT08 SET REMK = 'BY HAND' WHERE CLASS_NO = 'A9401' AND FEE_YM = '200505'"
                    " AND ENTRY_ID = 'ZZZZZZ'");
  }
  std::string HandEdited() {
    return Scalar("SELECT COUNT(*) FROM TQT08 WHERE CLASS_NO = 'A9401' AND FEE_YM = '200505' AND REMK = 'BY HAND'");
  }
};

struct RefusedCase {
  std::string name;
  std::string path;
  std::string body;
  int status;
  long number;
};

// The envelope's table: every request below is refused before any of it
// is read or the database touched.
TEST_P(ClassRequestTest, RequestsAreRefusedBeforeTheDatabaseIsTouched) {
  const std::string run = std::string(wire::kRunClassPath);
  ClassRequest marked = DemoRequest();
  marked.shared.StudNo = "MARKER-VALUE";
  const std::string sealed = Sealed(run, marked);
  const auto changed = [](ClassRequest request, const std::function<void(ClassRequest&)>& change) {
    change(request);
    return request;
  };
  const auto timed = [&](long long time) {
    return Sealed(run, changed(marked, [&](ClassRequest& r) { r.stamp.time = time; }));
  };
  const auto noRight = changed(marked, [](ClassRequest& r) { r.userId = "NORIGHT"; });
  // A sealed request with one byte changed, the HMAC as it was.
  const auto byteChanged = [&](const std::string& from, const std::string& to) {
    std::string text = sealed;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The body changed and its SHA-256 with it: only the key could make the HMAC anew.
  const auto bodyChanged = [&](const std::string& from, const std::string& to) {
    std::string body = ClassRequestBody(marked);
    body.replace(body.find(from), from.size(), to);
    const std::string head = sealed.substr(0, sealed.find('\n'));
    const size_t digestAt = head.size() - 2 * 64 - 1;
    return head.substr(0, digestAt) + Sha256Hex(body) + head.substr(digestAt + 64) + "\n" + body;
  };
  // The body as this version writes it, with what no request may hold.
  const auto formed = [&](const std::string& from, const std::string& to) {
    std::string body = ClassRequestBody(marked);
    body.replace(body.find(from), from.size(), to);
    return wire::SealedBody(RequestKeyOf(kTierWeights, kTierKey), run, marked.stamp, body);
  };
  const std::string earlierText = StatementSignature(ClassRequestBody(marked), WeightsOfLine(kTierWeights)) +
                                  ClassRequestBody(marked);
  const long long now = SecondsNow();
  const std::vector<RefusedCase> cases = {
      {"not an envelope", run, "{\"text\": ", 403, wire::kRawStatementsRefused},
      {"the earlier envelope, without --raw-statements", run,
       wire::AuthenticatedRequestBody(
           {earlierText, RequestHmac(RequestKeyOf(kTierWeights, kTierKey), run, earlierText)}),
       403, wire::kRawStatementsRefused},
      {"a head of four fields", run, "TQ-ENVELOPE/2 1 2 3 4\n{}", 400, wire::kMalformedRequest},
      {"another key", run, Sealed(run, marked, kTierWeights, "key-8"), 403, wire::kKeyMismatch},
      {"other weights", run, Sealed(run, marked, "other weights"), 403, wire::kKeyMismatch},
      {"a byte of the body changed", run, byteChanged("9405", "9406"), 403, wire::kKeyMismatch},
      {"the body and its digest changed", run, bodyChanged("9405", "9406"), 403, wire::kKeyMismatch},
      {"a byte of the time stamp changed", run,
       byteChanged(" " + std::to_string(marked.stamp.time) + " ", " " + std::to_string(marked.stamp.time + 1) + " "),
       403, wire::kKeyMismatch},
      {"sealed for another operation", run, Sealed(wire::kRunClassesPath, marked), 403, wire::kKeyMismatch},
      {"a branch put in the head", run, byteChanged(" - ", " 01 "), 403, wire::kKeyMismatch},
      {"the time stamp written with a leading zero", run,
       byteChanged(" " + std::to_string(marked.stamp.time) + " ", " 0" + std::to_string(marked.stamp.time) + " "), 400,
       wire::kMalformedRequest},
      {"too large", run, formed("MARKER-VALUE", std::string(wire::kMaxRequestBytes, 'x')), 413,
       wire::kRequestTooLarge},
      {"a request ID that is none", run, byteChanged(marked.stamp.requestId, std::string(31, 'a') + "G"), 400,
       wire::kMalformedRequest},
      {"no class", run, formed("[\"A9401\"]", "[]"), 400, wire::kMalformedRequest},
      {"a class named twice", run, formed("[\"A9401\"]", "[\"A9401\",\"A9401\"]"), 400, wire::kMalformedRequest},
      {"a line end in a value", run, formed("MARKER-VALUE", "MARKER\\nVALUE"), 400, wire::kMalformedRequest},
      {"no user", run, formed("\"DEMO\"", "\"\""), 400, wire::kMalformedRequest},
      {"an hour old", run, timed(now - 3600), 403, wire::kStaleRequest},
      {"301 s behind", run, timed(now - 301 - 5), 403, wire::kStaleRequest},
      {"301 s ahead", run, timed(now + 301 + 5), 403, wire::kStaleRequest},
      {"the least time stamp", run, timed(std::numeric_limits<long long>::min()), 403, wire::kStaleRequest},
      {"the greatest time stamp", run, timed(std::numeric_limits<long long>::max()), 403, wire::kStaleRequest},
      // Within the window: the request goes on to the user's right.
      {"299 s behind, a user without the right", run,
       Sealed(run, changed(noRight, [&](ClassRequest& r) { r.stamp.time = now - 299 + 5; })), 403,
       wire::kNoProgramRight},
      {"299 s ahead, a user without the right", run,
       Sealed(run, changed(noRight, [&](ClassRequest& r) { r.stamp.time = now + 299 - 5; })), 403,
       wire::kNoProgramRight},
      {"a dry run of a user without the right", std::string(wire::kRunClassesPath),
       Sealed(wire::kRunClassesPath, noRight), 403, wire::kNoProgramRight},
      {"ticked classes without the class run", run,
       Sealed(run, changed(marked, [](ClassRequest& r) { r.ticked = {"A9402", "E9401"}; })), 400,
       wire::kMalformedRequest},
      {"a class ticked twice", run,
       Sealed(run, changed(marked, [](ClassRequest& r) { r.ticked = {"A9401", "E9401", "A9401"}; })), 400,
       wire::kMalformedRequest},
      {"the ticked classes of a user without the right", run,
       Sealed(run, changed(noRight, [](ClassRequest& r) { r.ticked = {"A9401", "E9401"}; })), 403,
       wire::kNoProgramRight},
      {"a stop of a user without the right", std::string(wire::kRunStoppedPath),
       Sealed(wire::kRunStoppedPath, noRight), 403, wire::kNoProgramRight},
      {"a stop sealed for the class request", std::string(wire::kRunStoppedPath), sealed, 403, wire::kKeyMismatch},
      {"a read the tier does not know", std::string(wire::kReadPath),
       wire::SealedBody(RequestKeyOf(kTierWeights, kTierKey), wire::kReadPath, {NewRequestId(), SecondsNow()},
                        wire::ReadsBody({{"drop_everything", {"MARKER-VALUE"}}})),
       400, wire::kMalformedRequest},
  };
  const std::vector<std::string> before = DumpTables(Admin());
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = Post(c.path, c.body);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << result->body;
    const ClassReply reply = ReadClassAnswer(result->body);
    ASSERT_TRUE(reply.failure) << result->body;
    EXPECT_EQ(reply.failure->number, c.number) << reply.failure->description;
  }
  EXPECT_EQ(DumpTables(Admin()), before);
  // One line a request, naming its refusal, never a value or the key.
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("POST /run_class 403 refused -20003"));
  EXPECT_THAT(log, HasSubstr("POST /run_class 403 refused -20015"));
  EXPECT_THAT(log, HasSubstr("POST /run_class 403 refused -20017"));
  EXPECT_THAT(log, HasSubstr("POST /run_class 413 refused -20005"));
  EXPECT_THAT(log, Not(HasSubstr("MARKER")));
  EXPECT_THAT(log, Not(HasSubstr(kTierKey)));
}

// An address whose path the tier does not know is told as such, not as a
// tier of an earlier version; a client of the earlier envelope is served
// by a tier started with --raw-statements only.
TEST_P(ClassRequestTest, AWrongPathIsToldAsSuchAndTheEarlierEnvelopeNeedsRawStatements) {
  RemoteClient lost(tier_->Address() + "/tq47150");
  try {
    lost.data.OpenNamedRead(ConnectionTestRead());
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), wire::kMalformedRequest) << error.Description();
    EXPECT_THAT(error.Description(), HasSubstr("/tq47150/read 這個路徑"));
  }

  const std::string body = wire::ReadsBody({{"connection_test", {}}});
  const auto earlier = [&] {
    nlohmann::json text = nlohmann::json::parse(body);
    text[wire::kRequestIdField] = NewRequestId();
    text[wire::kTimeField] = SecondsNow();
    const std::string signedText =
        StatementSignature(text.dump(), WeightsOfLine(kTierWeights)) + text.dump();
    return wire::AuthenticatedRequestBody(
        {signedText, RequestHmac(RequestKeyOf(kTierWeights, kTierKey), wire::kReadPath, signedText)});
  };
  const httplib::Result refused = Post(std::string(wire::kReadPath), earlier());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  tier_->Restart(Launch({"--raw-statements"}));
  const httplib::Result served = Post(std::string(wire::kReadPath), earlier());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200) << served->body;
  const wire::ReadsReply reply = wire::ReadReadsReply(served->body);
  ASSERT_EQ(reply.answers.size(), 1u);
  EXPECT_FALSE(reply.answers[0].failure);
}

TEST_P(ClassRequestTest, ARequestSentAgainIsAnsweredWithItsFirstOutcomeAndNeverRunsAgain) {
  ClassRequest asked = DemoRequest();
  asked.ticked = {"A9401", "A9402", "E9401"};
  const std::string body = Sealed(wire::kRunClassPath, asked);
  const httplib::Result first = Post(std::string(wire::kRunClassPath), body);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const ClassReply answered = ReadClassAnswer(first->body);
  ASSERT_TRUE(answered.answer);
  ASSERT_EQ(answered.answer->classes.size(), 1u);
  ASSERT_TRUE(answered.answer->classes[0].report.outcome.done);
  EditByHand();
  const std::string edited = HandEdited();
  ASSERT_NE(edited, "0");

  // The captured request, sent again as it was.
  const httplib::Result again = Post(std::string(wire::kRunClassPath), body);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  const ClassReply repeated = ReadClassAnswer(again->body);
  ASSERT_TRUE(repeated.answer);
  ASSERT_EQ(repeated.answer->classes.size(), 1u);
  EXPECT_EQ(Shown(repeated.answer->classes[0].report), Shown(answered.answer->classes[0].report));
  EXPECT_EQ(HandEdited(), edited);
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_class 200 A9401 answered again"));
  // The run's ticked classes went on record once, before its first class:
  // three not run yet, then the class done.
  const std::string runRows = "SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE RUN_ID = '" + asked.runId + "'";
  const std::string notRunRows = runRows + " AND OUTCOME = 'NOT_RUN' AND ENDED_AT IS NULL";
  EXPECT_EQ(Scalar(runRows), "4");
  EXPECT_EQ(Scalar(notRunRows), "3");
  // The run's next request, still with the ticked classes (a client that
  // did not learn the first was answered), adds its class alone.
  ClassRequest next = asked;
  next.stamp = {NewRequestId(), SecondsNow()};
  next.classNos = {"A9402"};
  const httplib::Result nextDone = Post(std::string(wire::kRunClassPath), Sealed(wire::kRunClassPath, next));
  ASSERT_TRUE(nextDone);
  ASSERT_EQ(nextDone->status, 200) << nextDone->body;
  EXPECT_EQ(Scalar(runRows), "5");
  EXPECT_EQ(Scalar(notRunRows), "3");

  // The same ID with another request.
  ClassRequest other = asked;
  other.classNos = {"E9401"};
  const httplib::Result reused =
      Post(std::string(wire::kRunClassPath), Sealed(wire::kRunClassPath, other));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 403);
  const ClassReply refused = ReadClassAnswer(reused->body);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->number, wire::kRequestIdReused);
  EXPECT_EQ(HandEdited(), edited);
}

// The tier has run the class and answered; the link drops before the
// answer arrives. The client asks again with the same ID and is told the
// first outcome: the class ran once, and what a clerk changed by hand
// after it stays.
TEST_P(ClassRequestTest, AReplyLostOnTheWayIsAskedAgainAndTheClassRunsOnce) {
  ReplyDropper link(tier_->Port());
  RemoteClient client(link.Address());
  client.context.UserId = "DEMO";
  link.DropNextReplyTo(std::string(wire::kRunClassPath), [&] { EditByHand(); });
  FeeRunRequest shared;
  shared.Branch = "01";
  shared.FeeYmText = "9405";
  ClassLoopObserver observer;
  const RunReport report = RunClasses(client.data, shared, {"A9401"}, observer);
  EXPECT_EQ(link.Dropped(), 1);
  ASSERT_EQ(report.classes.size(), 1u);
  EXPECT_TRUE(report.classes[0].outcome.done) << report.classes[0].outcome.reason;
  ASSERT_TRUE(report.classes[0].after);
  EXPECT_GT(report.classes[0].after->regularLines.count, 0);
  EXPECT_NE(HandEdited(), "0");
  EXPECT_TRUE(client.host.boxes.empty());
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("POST /run_class 200 A9401 done"));
  EXPECT_THAT(log, HasSubstr("POST /run_class 200 A9401 answered again"));
}

// The tier could not begin on the request for another run's conflicting
// work (on a cluster, the node certified the other run's first): the
// client asks again, a few times, and then fails the class with the
// tier's reason.
TEST_P(ClassRequestTest, ARequestTheTierMetAConflictOnIsAskedAgainAFewTimes) {
  const std::string conflict = wire::FailureBody(
      {1213, "Deadlock found when trying to get lock; try restarting transaction", DbFailureKind::Conflict});
  FeeRunRequest shared;
  shared.Branch = "01";
  shared.FeeYmText = "9405";
  {
    ReplyDropper link(tier_->Port());
    RemoteClient client(link.Address());
    client.context.UserId = "DEMO";
    link.AnswerInsteadOf(std::string(wire::kRunClassPath), conflict, 1);
    ClassLoopObserver observer;
    const RunReport report = RunClasses(client.data, shared, {"A9401"}, observer);
    EXPECT_EQ(link.Answered(), 1);
    ASSERT_EQ(report.classes.size(), 1u);
    EXPECT_TRUE(report.classes[0].outcome.done) << report.classes[0].outcome.reason;
    EXPECT_TRUE(client.host.boxes.empty());
    EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_class 200 A9401 done"));
  }
  ReplyDropper link(tier_->Port());
  RemoteClient client(link.Address());
  client.context.UserId = "DEMO";
  link.AnswerInsteadOf(std::string(wire::kRunClassPath), conflict, 4);
  ClassLoopObserver observer;
  const RunReport report = RunClasses(client.data, shared, {"A9402"}, observer);
  EXPECT_EQ(link.Answered(), 4);
  ASSERT_EQ(report.classes.size(), 1u);
  EXPECT_FALSE(report.classes[0].outcome.done);
  EXPECT_THAT(report.classes[0].outcome.reason, HasSubstr("Deadlock found"));
  EXPECT_THAT(tier_->Log(), Not(HasSubstr("A9402")));
}

// The tier answered 503 with its own body: it took no part of the request
// (its database out of reach, or the request waited in its queue past the
// moment the client stops waiting, which each request carries). Asked
// again, the class runs once; a class no sending could have run is told
// as failed with the tier's reason, never as not known.
TEST_P(ClassRequestTest, ARequestTheTierRanNoneOfIsAskedAgainAndIsNeverToldAsNotKnown) {
  const std::string busy =
      R"({"error":{"number":-20017,"description":"要求在佇列中等候逾時，未執行","kind":"busy"}})";
  FeeRunRequest shared;
  shared.Branch = "01";
  shared.FeeYmText = "9405";
  ReplyDropper link(tier_->Port());
  RemoteClient client(link.Address());
  client.context.UserId = "DEMO";
  link.AnswerInsteadOf(std::string(wire::kRunClassPath), busy, 1, 503);
  ClassLoopObserver observer;
  const long long sentAfter = SecondsNow() * 1000;
  const RunReport report = RunClasses(client.data, shared, {"A9401"}, observer);
  EXPECT_EQ(link.Answered(), 1);
  ASSERT_EQ(report.classes.size(), 1u);
  EXPECT_TRUE(report.classes[0].outcome.done) << report.classes[0].outcome.reason;
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_class 200 A9401 done"));
  // When the client stops waiting: the moment sent plus its reply time.
  const std::string head = link.LastHeadOf(std::string(wire::kRunClassPath));
  const size_t field = head.find("X-Tq-Deadline: ");
  ASSERT_NE(field, std::string::npos) << head;
  const long long deadline = std::stoll(head.substr(field + 15));
  EXPECT_GE(deadline, sentAfter + 50000);
  EXPECT_LE(deadline, SecondsNow() * 1000 + 61000);

  link.AnswerInsteadOf(std::string(wire::kRunClassPath), busy, 1000, 503);
  const RunReport refused = RunClasses(client.data, shared, {"A9402"}, observer);
  ASSERT_EQ(refused.classes.size(), 1u);
  EXPECT_FALSE(refused.classes[0].outcome.done);
  EXPECT_FALSE(refused.classes[0].outcome.unconfirmed);
  EXPECT_THAT(refused.classes[0].outcome.reason, HasSubstr("未執行"));
  EXPECT_GT(link.Answered(), 2);
  EXPECT_THAT(tier_->Log(), Not(HasSubstr("A9402")));
}

// The tier never sleeps: it adds up the pauses a class's run asks for, and
// the client pauses that long between the classes, where a direct run of
// the class would have paused.
TEST_P(ClassRequestTest, BetweenClassesTheClientPausesAsLongAsADirectRunOfTheClassWould) {
  TempFolder directFolder;
  TestDatabase direct(GetParam(), directFolder);
  MakeDemoDatabase(directFolder, direct);
  ProgramContext context;
  context.UserId = "DEMO";
  context.Branch = "01";
  context.AccessMode = AccessMode::Direct;
  context.DirectConnection = OpenDirectConnection(direct.ConnectionString(), directFolder.AppFolder());
  RecordingHost directHost;
  DataAccess directData(context, directHost);
  FeeRunRequest shared;
  shared.Branch = "01";
  shared.FeeYmText = "9405";
  ClassLoopObserver observer;
  ASSERT_EQ(FailedClassCount(RunClasses(directData, shared, {"A9401"}, observer)), 0);
  int paused = 0;
  for (const int pause : directHost.pauses) paused += pause;
  ASSERT_GT(paused, 0);

  RemoteClient client(tier_->Address());
  client.context.UserId = "DEMO";
  ASSERT_EQ(FailedClassCount(RunClasses(client.data, shared, {"A9401", "E9401"}, observer)), 0);
  EXPECT_EQ(client.host.pauses, std::vector<int>{paused});
}

struct StoppedRunCase {
  std::string name;
  // What stands in for the tier's answer to the stop, as a tier of an
  // earlier version answers a path it lacks; empty: the tier answers.
  std::string stopAnswer;
  int stopStatus;
  std::string_view restOutcome;  // of the two classes the stop left
};

// A paced run of five classes through the tier, stopped after three, is one
// run on record as a direct one is: every ticked class under its ID from
// the first request on, three done and the two left stopped. A tier that
// lacks the stop's operation leaves them not run, and the run ends as the
// clerk asked, with no box.
TEST_P(ClassRequestTest, APacedRunStoppedAfterThreeOfFiveIsOnRecordClassByClassUnderItsId) {
  std::vector<std::string> classNos;
  const ResultSet open =
      Admin().Query("SELECT CLASS_KEY FROM TQM02 WHERE BRANCH = '01' AND STATUS_CODE = '1' ORDER BY CLASS_KEY");
  for (const DbRow& row : open.Rows()) {
    if (classNos.size() < 5) classNos.push_back(row[0].value_or(""));
  }
  ASSERT_EQ(classNos.size(), 5u);
  const std::vector<StoppedRunCase> cases = {
      {"a tier of this version", "", 200, kOutcomeStopped},
      {"a tier without the stop", wire::FailureBody({wire::kMalformedRequest, "遠端服務沒有這項功能"}), 400,
       kOutcomeNotRun},
  };
  for (const StoppedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyDropper link(tier_->Port());
    if (!c.stopAnswer.empty()) link.AnswerInsteadOf(std::string(wire::kRunStoppedPath), c.stopAnswer, 1, c.stopStatus);
    RemoteClient client(link.Address());
    client.context.UserId = "DEMO";
    client.context.Branch = "01";
    FeeRunRequest shared;
    shared.Branch = "01";
    shared.FeeYmText = "9405";
    std::vector<RunHistoryEntry> atFirst;
    StoppingAfter observer(3, [&] { atFirst = ReadRunHistory(client.data, {.branch = "01"}); });
    const RunReport report = RunClasses(client.data, shared, classNos, observer);
    ASSERT_TRUE(report.stopped);
    EXPECT_TRUE(client.host.boxes.empty());
    EXPECT_EQ(link.Answered(), c.stopAnswer.empty() ? 0 : 1);

    const auto ofThisRun = [&](const std::vector<RunHistoryEntry>& entries) {
      std::vector<RunHistoryEntry> run;
      for (const RunHistoryEntry& e : entries) {
        if (e.runId == report.runId) run.push_back(e);
      }
      return run;
    };
    const std::vector<RunHistoryEntry> first = ofThisRun(atFirst);
    ASSERT_EQ(first.size(), 5u);
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i].classNo, classNos[i]);
      EXPECT_EQ(first[i].outcome, i == 0 ? kOutcomeDone : kOutcomeNotRun) << i;
    }
    const std::vector<RunHistoryEntry> history = ofThisRun(ReadRunHistory(client.data, {.branch = "01"}));
    ASSERT_EQ(history.size(), 5u);
    for (size_t i = 0; i < history.size(); ++i) {
      EXPECT_EQ(history[i].classNo, classNos[i]);
      EXPECT_EQ(history[i].kind, "RUN");
      EXPECT_EQ(history[i].userId, "DEMO");
      EXPECT_EQ(history[i].outcome, i < 3 ? kOutcomeDone : c.restOutcome) << i;
    }
    const std::vector<RecordedRun> runs = GroupRuns(history);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].done, 3);
    EXPECT_EQ(runs[0].outcome, c.restOutcome);
    // The start's rows once, the three classes', and the stop's two.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE RUN_ID = '" + report.runId + "'"),
              c.stopAnswer.empty() ? "10" : "8");
  }
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_stopped 200 "));
}

TQ_ON_BOTH_DATABASES(ClassRequestTest);

// On one MariaDB server: the class held by another sending of the very
// same request (its run-lock row names the request) is answered "in
// progress" for the client to ask again, and nothing goes on the run
// record until the class's outcome is this sending's to tell.
class ClassRequestOnMariaDbTest : public ClassRequestTest {};

TEST_P(ClassRequestOnMariaDbTest, AClassAnotherSendingHoldsIsAnsweredInProgressAndLeftOffTheRecord) {
  const ClassRequest asked = DemoRequest();
  const std::string holder =
      RunHolderText(asked.userId, asked.computer, asked.processId) + "（遠端要求 " + asked.stamp.requestId + "）";
  const ClassMonthKey key{.branch = "01", .classNo = "A9401", .feeYm = "200505"};
  std::unique_ptr<Connection> other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  EnsureRunLockTable(*other);
  ClaimRunLockRow(*other, key, holder);
  const std::string body = Sealed(wire::kRunClassPath, asked);
  {
    const NamedClassLock held(*other, key);
    ASSERT_TRUE(held.Held());
    const httplib::Result busy = Post(std::string(wire::kRunClassPath), body);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 202) << busy->body;
    const ClassReply reply = ReadClassAnswer(busy->body);
    ASSERT_TRUE(reply.answer);
    EXPECT_TRUE(reply.answer->inProgress);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE CLASS_NO = 'A9401'"), "0");
  }
  const httplib::Result done = Post(std::string(wire::kRunClassPath), body);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(Scalar("SELECT OUTCOME FROM TQ_RUN_RECORD WHERE CLASS_NO = 'A9401'"), "DONE");
}

INSTANTIATE_TEST_SUITE_P(Databases, ClassRequestOnMariaDbTest, ::testing::Values(DatabaseKind::MariaDB),
                         KindParamName);

}  // namespace
}  // namespace tq::test
