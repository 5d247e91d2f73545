// The session on stored texts (filled in below).
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"
using namespace mlstim::web;
extern "C" const char* mlstim_session_open(const char*) { return AnswerError("not yet"); }
extern "C" const char* mlstim_session_rate(int, int, double, const char*) { return AnswerError("not yet"); }
extern "C" const char* mlstim_session_withdraw(const char*) { return AnswerError("not yet"); }
extern "C" const char* mlstim_session_finish(void) { return AnswerError("not yet"); }
extern "C" const char* mlstim_session_summary(void) { return AnswerError("not yet"); }
