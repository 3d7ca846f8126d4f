#pragma once
// The real-time ports keep their own books under mutexes (a recorded line,
// the registration of a wait, a thread's start and end). To ThreadSanitizer
// each of those locks would order the product's threads against each other
// where Windows orders nothing, and hide the races this build looks for. In
// a HiddenFromRaceDetector section it sees neither that synchronisation nor
// the bookkeeping's own accesses; without ThreadSanitizer it costs nothing.
// Product code never runs inside one.

#if defined(__SANITIZE_THREAD__)
#define WB_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WB_THREAD_SANITIZER 1
#endif
#endif

#if defined(WB_THREAD_SANITIZER)
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace wb::platform::realtime {

class HiddenFromRaceDetector {
 public:
#if defined(WB_THREAD_SANITIZER)
  HiddenFromRaceDetector() {
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  }
  ~HiddenFromRaceDetector() {
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  }
#else
  // Not trivial, so that a section without the detector is no unused variable.
  HiddenFromRaceDetector() {}
  ~HiddenFromRaceDetector() {}
#endif
  HiddenFromRaceDetector(const HiddenFromRaceDetector&) = delete;
  HiddenFromRaceDetector& operator=(const HiddenFromRaceDetector&) = delete;
};

}  // namespace wb::platform::realtime
