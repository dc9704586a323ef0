#pragma once
// The Os layer's part in a fork of the process. The program's fork handler
// (pthread_atfork) takes, in its prepare step and after the locks of its
// own that lead to these, the locks of the Os layer's records and stack
// walks, and frees them on both sides of the fork: the child then finds
// none of them held by a thread that it does not have.

namespace Os {

// Holds the log's records (Log::Manager::HoldForFork) and the stack walks'
// lock, each waited for up to milliseconds in all; false, with nothing
// held, when one is still held elsewhere by then. One fork at a time gets
// them; the others wait, within their patience.
bool TakeLocksForFork(int milliseconds);
// After the fork, in the parent.
void GiveBackLocksAfterFork();
// In the child: all of them free, with none of the parent's records on
// their way.
void FreeLocksInForkedChild();

} // namespace Os
