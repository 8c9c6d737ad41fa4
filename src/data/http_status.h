#pragma once
// The http status numbers of the remote mode, for the client and the tier.
namespace tq::http {

inline constexpr int kOk = 200;
inline constexpr int kAccepted = 202;  // a class request still at work: asked again
inline constexpr int kBadRequest = 400;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kTooLarge = 413;
inline constexpr int kFault = 500;
inline constexpr int kBadGateway = 502;
inline constexpr int kUnavailable = 503;
inline constexpr int kGatewayTimeout = 504;

inline bool Succeeded(int status) { return status >= 200 && status < 300; }
inline bool Refused(int status) { return status >= 400 && status < 500; }

}  // namespace tq::http
