// Every thread of the web build waits in one go. Emscripten's libc, in a
// thread that can be cancelled, waits on a futex in slices of 100 ms and
// looks for a cancellation between them: a thread idling on a condition
// variable (main() until the run ends, the synth's worker between songs)
// would wake ten times a second for nothing, each wake-up a turn of its
// worker in the browser. The programs never cancel a thread, so each one
// starts with cancellation disabled, and its waits end only when it is
// woken or its time is up.
//
// The web programs link with --wrap=pthread_create (web/web.cmake), which
// sends every thread's creation here: std::thread's and libc's own for main()
// (PROXY_TO_PTHREAD).
#include <pthread.h>

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*run)(void*), void* arg);

namespace {

struct Start {
    void* (*run)(void*);
    void* arg;
};

void* start(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return s.run(s.arg);
}

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*run)(void*), void* arg) {
    auto* s = new Start{run, arg};
    int status = __real_pthread_create(thread, attr, start, s);
    if (status != 0) delete s;
    return status;
}
