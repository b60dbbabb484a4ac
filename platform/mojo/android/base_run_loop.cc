// The natives of org.chromium.mojo.system.impl.BaseRunLoop: a task loop on
// the calling Java thread, running Java runnables.

#include <jni.h>

#include <memory>
#include <utility>

#include "base/android/jni_android.h"
#include "base/android/scoped_java_ref.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "mojo/android/system_jni.h"

namespace mojo::android {
namespace {

// Gives each Java BaseRunLoop a native JavaRunLoop, passed back and forth as a jlong id made from
// its address. CreateBaseRunLoop ties it to the calling thread's task runner and builds an
// executor if the thread has none. PostDelayedTask queues Java runnables on that runner. Run and
// RunUntilIdle spin a base::RunLoop and record it in the struct, so Quit or a throwing runnable
// can stop it. Each later native takes the id from CreateBaseRunLoop, and DeleteMessageLoop frees
// it.
constexpr char kBaseRunLoopClass[] =
    "org/chromium/mojo/system/impl/BaseRunLoop";

// One Java run loop: the thread's executor (made here unless the thread
// has one) and the loop currently running, if any.
struct JavaRunLoop {
  // Set only when the creating thread had no executor; it is owned here, so it lives exactly as
  // long as this struct.
  std::unique_ptr<base::SingleThreadTaskExecutor> executor;
  // The creating thread's default runner; PostDelayedTask always queues on it, whichever thread
  // the call comes from.
  scoped_refptr<base::SingleThreadTaskRunner> runner;
  // The innermost loop now running through Run or RunUntilIdle, or null; Quit and RunJavaRunnable
  // stop only this one.
  base::RunLoop* running = nullptr;
};

JavaRunLoop* FromId(jlong id) {
  return reinterpret_cast<JavaRunLoop*>(id);
}

jlong CreateBaseRunLoop(JNIEnv*, jobject) {
  auto loop = std::make_unique<JavaRunLoop>();
  if (!base::SingleThreadTaskExecutor::Current())
    loop->executor = std::make_unique<base::SingleThreadTaskExecutor>();
  loop->runner = base::SingleThreadTaskRunner::GetCurrentDefault();
  return reinterpret_cast<jlong>(loop.release());
}

void Run(JNIEnv*, jobject, jlong id) {
  base::RunLoop run_loop;
  JavaRunLoop* loop = FromId(id);
  // Nested runs stack: the outer loop is saved and then restored, so Quit reaches the inner loop
  // during a nested run and the outer one once it returns.
  base::RunLoop* outer = std::exchange(loop->running, &run_loop);
  run_loop.Run();
  loop->running = outer;
}

void RunUntilIdle(JNIEnv*, jobject, jlong id) {
  base::RunLoop run_loop;
  JavaRunLoop* loop = FromId(id);
  base::RunLoop* outer = std::exchange(loop->running, &run_loop);
  run_loop.RunUntilIdle();
  loop->running = outer;
}

void Quit(JNIEnv*, jobject, jlong id) {
  // With no loop running, the quit request is dropped rather than kept for the next Run.
  if (base::RunLoop* running = FromId(id)->running)
    running->Quit();
}

// Runs |runnable| on the loop's thread. A Java exception ends the running
// loop and stays pending, so that Java sees it thrown out of run().
void RunJavaRunnable(JavaRunLoop* loop,
                     base::android::ScopedJavaGlobalRef runnable) {
  JNIEnv* env = base::android::AttachCurrentThread();
  jclass clazz = env->GetObjectClass(runnable.obj());
  // The run method is looked up on the runnable's class on every call.
  jmethodID run = env->GetMethodID(clazz, "run", "()V");
  env->DeleteLocalRef(clazz);
  env->CallVoidMethod(runnable.obj(), run);
  // If no loop is running, the exception is still left pending on this thread.
  if (env->ExceptionCheck() && loop->running)
    loop->running->Quit();
}

void PostDelayedTask(JNIEnv* env,
                     jobject,
                     jlong id,
                     jobject runnable,
                     jlong delay_ms) {
  JavaRunLoop* loop = FromId(id);
  // The global reference keeps the Java runnable alive until the task runs; the bound raw pointer
  // means the task must not run after DeleteMessageLoop for this id.
  loop->runner->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&RunJavaRunnable, loop,
                     base::android::ScopedJavaGlobalRef(env, runnable)),
      base::Milliseconds(delay_ms));
}

void DeleteMessageLoop(JNIEnv*, jobject, jlong id) {
  // Also destroys the executor when this struct created it.
  delete FromId(id);
}

using base::android::NativeMethod;
// Names and JNI signatures must match the native declarations of the Java class, or registration
// fails.
const JNINativeMethod kMethods[] = {
    NativeMethod("nativeCreateBaseRunLoop", "()J", &CreateBaseRunLoop),
    NativeMethod("nativeRun", "(J)V", &Run),
    NativeMethod("nativeRunUntilIdle", "(J)V", &RunUntilIdle),
    NativeMethod("nativeQuit", "(J)V", &Quit),
    NativeMethod("nativePostDelayedTask",
                 "(JLjava/lang/Runnable;J)V",
                 &PostDelayedTask),
    NativeMethod("nativeDeleteMessageLoop", "(J)V", &DeleteMessageLoop),
};

}  // namespace

bool RegisterBaseRunLoop(JNIEnv* env) {
  return base::android::RegisterNativeMethods(env, kBaseRunLoopClass, kMethods,
                                              std::size(kMethods), __FILE__);
}

}  // namespace mojo::android
