#pragma once

#include "messaging/reception.h"

#include <QByteArray>

class TForm1;

// Binds the server socket ss of the main window for receiving: its read event to
// TForm1::ssClientRead, its connect and disconnect events to the message assembly. Call once,
// right after ss is created.
void bindReception(TForm1& form);

// One whole message from a peer whose reverse name is peerName ("" when none): the ignore
// test, the archive entry, the incoming message window, and the route to that window or to
// the archive. Until the ignore list, incoming message and archive windows all exist (while
// a box of start-up is open) messages wait, in order, with their time of arrival. Says whether
// the message is on disk (or ignored): a waiting one, or one whose entry could not be
// written yet, is not.
Delivery ReceiveMessage(const QByteArray& peerName, const QByteArray& text);

// A batch of whole messages, as ReceiveMessage takes one each, but without waiting for the
// disk: the entries are written together, `done` hears what became of each once they are
// on disk (or could not be written), and only then do the windows show them, in one update
// that leaves them as taking the messages one by one would have.
void ReceiveMessages(std::vector<ReceivedMessage> batch, Reception::Done done);

// Hands on the messages that are waiting, with whatever windows exist: once every window has
// been created, and at the latest when the exit begins.
void handOnHeldMessages();
int heldMessageCount();
// Messages on disk whose showing waits for the next frame.
int storedMessagesNotShown();
