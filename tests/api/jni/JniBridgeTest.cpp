// The JNI host bridge against a real VM: each call-out reaches the host
// class's method with its argument, from any thread, and each way the host
// can fail becomes one C++ exception with the failure's message and no Java
// exception left pending; the text conversions keep every character.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "TestVm.h"
#include "api/jni/JniHostBridge.h"
#include "api/jni/JniStrings.h"

namespace {

using preview::jni::JniHostBridge;

// The error text of one call-out, or "" when it succeeded.
std::string CallOutError(JniHostBridge& bridge, const std::string& method, const std::string& argument) {
    // Only std::runtime_error is turned into text. An exception of another type passes through,
    // which fails the test, or ends the process when it happens on the separate thread below.
    try {
        bridge.CallOut(method, argument);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(JniHostBridge, CallOutsReachTheHostWithTheirArgument) {
    // Empties the host's record of what earlier tests left, so the comparisons see only this
    // test's calls.
    testvm::TakeCalls();
    struct Row {
        const char* name;
        jobject loader;
        std::string method, argument;
    } rows[] = {
        {"ready, empty argument", nullptr, "sceneCoordinatorIsReady", ""},
        {"page index", nullptr, "requestTextureForPageAtIndex", "7"},
        {"cover", nullptr, "requestTexturesForBookCover", ""},
        {"backdrop", nullptr, "backdropTapped", ""},
        {"through the app's class loader", testvm::Env()->CallObjectMethod(
                                               testvm::HostClass(),
                                               testvm::Env()->GetMethodID(testvm::Env()->FindClass("java/lang/Class"),
                                                                          "getClassLoader",
                                                                          "()Ljava/lang/ClassLoader;")),
         "requestTextureForPageAtIndex", "123456"},
        {"text beyond ASCII", nullptr, "requestTextureForPageAtIndex", "Caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
    };
    // A new bridge for each row makes both ways of finding the class run: without a loader, and
    // through the one passed in.
    for (const Row& r : rows) {
        JniHostBridge bridge(testvm::Vm(), r.loader);
        EXPECT_EQ(CallOutError(bridge, r.method, r.argument), "") << r.name;
        // The host records a call as method(argument), for example
        // requestTextureForPageAtIndex(7). The row with the four-byte emoji matters because JNI's
        // own modified UTF-8 writes that character as a surrogate pair, unlike standard UTF-8.
        EXPECT_EQ(testvm::TakeCalls(), r.method + "(" + r.argument + ")") << r.name;
        EXPECT_FALSE(testvm::Env()->ExceptionCheck()) << r.name;
    }
}

TEST(JniHostBridge, CallOutFromAThreadTheVmHasNotSeen) {
    testvm::TakeCalls();
    JniHostBridge bridge(testvm::Vm(), nullptr);
    // Starts as text that is not empty, so the test cannot pass if the lambda never assigns it.
    std::string error = "not run";
    // A thread started by std::thread has no JNIEnv until it is attached to the VM, and the bridge
    // was built on another thread.
    std::thread frameThread([&] { error = CallOutError(bridge, "backdropTapped", ""); });
    // The join also makes it valid to read error here without a lock.
    frameThread.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(testvm::TakeCalls(), "backdropTapped()");
}

TEST(JniHostBridge, EachFailureBecomesOneErrorWithNothingPending) {
    const std::string host = JniHostBridge::kHostClassName;
    struct Row {
        const char* name;
        std::string loaderFolder;  // "" uses FindClass on the test's class path
        bool instancePresent;
        std::string hostFailure;
        std::string method;
        std::string error;
    } rows[] = {
        {"class missing", PREVIEW_TEST_CLASSES_EMPTY, true, "", "backdropTapped",
         "Class " + host + " not found (java.lang.ClassNotFoundException: " + host + ")"},
        {"field missing", PREVIEW_TEST_CLASSES_NOFIELD, true, "", "requestTextureForPageAtIndex",
         "Static field instance not found on " + host + " (java.lang.NoSuchFieldError: instance)"},
        {"instance null", "", false, "", "backdropTapped", host + ".instance is null"},
        {"method missing", "", true, "", "requestTexturesForCover",
         "Method requestTexturesForCover(String) not found on " + host +
             " (java.lang.NoSuchMethodError: requestTexturesForCover)"},
        {"method throws", "", true, "host is busy", "requestTexturesForBookCover",
         "java.lang.IllegalStateException: host is busy"},
    };
    for (const Row& r : rows) {
        JNIEnv* env = testvm::Env();
        // A null loader leaves the lookup to FindClass; a folder gives a loader that sees the host
        // class as that folder has it, absent or without its field.
        jobject loader = r.loaderFolder.empty() ? nullptr : testvm::IsolatedLoader(r.loaderFolder);
        // The instance and the failure text are state of the Java host, shared by all tests in
        // this VM, so each row sets both.
        testvm::SetHostInstance(r.instancePresent);
        testvm::SetHostFailure(r.hostFailure);
        testvm::TakeCalls();
        {
            JniHostBridge bridge(testvm::Vm(), loader);
            EXPECT_EQ(CallOutError(bridge, r.method, "3"), r.error) << r.name;
            // Checked straight after the failed call, because most JNI functions must not be
            // called while an exception is pending.
            EXPECT_FALSE(env->ExceptionCheck()) << r.name;
        }
        // Put back before the healthy bridge runs, and so that later rows and tests find a working
        // host.
        testvm::SetHostInstance(true);
        testvm::SetHostFailure("");
        // Holds for the throwing row too: a call that fails leaves no entry in the record.
        EXPECT_EQ(testvm::TakeCalls(), "") << r.name;
        // The VM is fine afterwards: the next call-out goes through.
        JniHostBridge healthy(testvm::Vm(), nullptr);
        EXPECT_EQ(CallOutError(healthy, "backdropTapped", ""), "") << r.name;
        EXPECT_EQ(testvm::TakeCalls(), "backdropTapped()") << r.name;
    }
}

TEST(JniStrings, RoundTripsEveryCharacterAndMendsBadBytes) {
    JNIEnv* env = testvm::Env();
    struct Row {
        const char* name;
        // out is what comes back after both conversions. EF BF BD is U+FFFD in UTF-8, and a broken
        // sequence gives one of them, not one per byte: E2 82 without its third byte becomes a
        // single EF BF BD.
        std::string in, out;
    } rows[] = {
        {"ascii", "page 12", "page 12"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"cut sequence", "a\xE2\x82", "a\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD"},
    };
    for (const Row& r : rows) {
        // The string is passed with its own length, so the row "a\0b" has to keep all three
        // characters instead of ending at the NUL.
        jstring j = preview::jni::ToJavaString(env, r.in);
        ASSERT_NE(j, nullptr) << r.name;
        EXPECT_EQ(preview::jni::FromJavaString(env, j), r.out) << r.name;
        // Local references otherwise pile up until native code returns to Java, and this loop does
        // not return between rows.
        env->DeleteLocalRef(j);
    }
    EXPECT_EQ(preview::jni::FromJavaString(env, nullptr), "");
    // A lone high surrogate from Java comes out as U+FFFD.
    const jchar lone[] = {'x', 0xD800, 'y'};
    // NewString takes UTF-16 units and a count, which lets an unpaired surrogate into a Java
    // string.
    jstring j = env->NewString(lone, 3);
    EXPECT_EQ(preview::jni::FromJavaString(env, j), "x\xEF\xBF\xBDy");
}

}  // namespace
