-- SPDX-License-Identifier: GPL-3.0-or-later
-- Comptes de alarmentry et de alarmreader, chacun avec les seuls droits
-- dont son programme a besoin.
--
-- À lancer par un administrateur sur la base de l'application, une fois la
-- table Alarmes créée (alarmsetup, sous le compte de grants-installation.sql) :
--     mariadb -u root -p ZelmoTest < grants.sql
-- (la base est celle que nomme la ligne de commande : aucune instruction ne
-- la nomme). Remplacez d'abord <MOT_DE_PASSE_SAISIE> et <MOT_DE_PASSE_LECTURE>
-- par des mots de passe entre apostrophes ; laissés tels quels, ils arrêtent
-- le fichier dès sa première instruction. Restreignez '%' aux postes du
-- cabinet si possible ('192.168.1.%', un nom de machine). Relancer le fichier
-- remet les mots de passe et ne change rien d'autre.

-- alarmentry : lit l'index des patients, ajoute des alarmes et lit celles du
-- patient choisi (pour ne pas poser deux fois la même).
CREATE USER IF NOT EXISTS 'alarmes_saisie'@'%' IDENTIFIED BY <MOT_DE_PASSE_SAISIE>;
ALTER USER 'alarmes_saisie'@'%' IDENTIFIED BY <MOT_DE_PASSE_SAISIE>;
GRANT SELECT ON IndexNomPrenom TO 'alarmes_saisie'@'%';
GRANT SELECT, INSERT ON Alarmes TO 'alarmes_saisie'@'%';

-- alarmreader : liste, marque et efface les alarmes, les classe dans les
-- dossiers.
CREATE USER IF NOT EXISTS 'alarmes_lecture'@'%' IDENTIFIED BY <MOT_DE_PASSE_LECTURE>;
ALTER USER 'alarmes_lecture'@'%' IDENTIFIED BY <MOT_DE_PASSE_LECTURE>;
GRANT SELECT, UPDATE, DELETE ON Alarmes TO 'alarmes_lecture'@'%';
-- Lecture seule de l'index des patients : la date de naissance (sa première
-- colonne de type DATE après les noms) et l'identifiant du dossier (sa
-- première colonne), pour distinguer deux homonymes dans les listes et sur
-- la liste imprimée. Sans ce droit, les patients y sont montrés sans date.
GRANT SELECT ON IndexNomPrenom TO 'alarmes_lecture'@'%';
GRANT INSERT ON RubriquesBlobs TO 'alarmes_lecture'@'%';
GRANT INSERT ON RubriquesHead TO 'alarmes_lecture'@'%';
-- Une table temporaire, propre à la session et jamais répliquée, garde
-- chaque alarme entière pendant son classement ; sans ce droit, alarmreader
-- classe les alarmes une à une (plus lentement sur un serveur lointain).
GRANT CREATE TEMPORARY TABLES ON * TO 'alarmes_lecture'@'%';
-- Si RubriquesBlobs et RubriquesHead ne prennent pas part aux transactions
-- (MyISAM), alarmreader retire lui-même, par sa clé, une rubrique à moitié
-- écrite quand le classement d'une alarme échoue ; donnez-lui alors aussi ces
-- droits (sans eux, l'échec est signalé et la rubrique à moitié écrite reste).
-- Avec des tables transactionnelles (InnoDB), il n'en a pas besoin : ne les
-- donnez pas, ils permettent d'effacer des rubriques des dossiers.
-- GRANT SELECT (RbDate_PrimKey), DELETE ON RubriquesBlobs TO 'alarmes_lecture'@'%';
-- GRANT SELECT (RbDate_PrimKey), DELETE ON RubriquesHead TO 'alarmes_lecture'@'%';
