// An icon read from its file the first time it is drawn. Parsing a picture
// costs about as much as a small window; most of the window's pictures are
// not drawn until the user opens it.
#pragma once

#include <QIcon>
#include <QString>

QIcon LazyIcon(const QString &fileName);
