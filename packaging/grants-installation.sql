-- SPDX-License-Identifier: GPL-3.0-or-later
-- Compte de alarmsetup : il peut créer la table Alarmes et ses index, et rien
-- d'autre.
--
-- À lancer par un administrateur sur la base de l'application, avant
-- alarmsetup :
--     mariadb -u root -p ZelmoTest < grants-installation.sql
-- (la base est celle que nomme la ligne de commande : aucune instruction ne
-- la nomme). Remplacez d'abord <MOT_DE_PASSE_INSTALLATION> par un mot de
-- passe entre apostrophes ; laissé tel quel, il arrête le fichier dès sa
-- première instruction. Restreignez '%' aux postes qui lancent le programme
-- si possible ('192.168.1.%', un nom de machine).
--
-- Un droit sur une table qui n'existe pas encore n'est accepté que s'il
-- comprend CREATE : c'est pourquoi ce compte est à part des deux autres
-- (grants.sql, une fois la table créée).

CREATE USER IF NOT EXISTS 'alarmes_admin'@'%' IDENTIFIED BY <MOT_DE_PASSE_INSTALLATION>;
ALTER USER 'alarmes_admin'@'%' IDENTIFIED BY <MOT_DE_PASSE_INSTALLATION>;
-- INDEX : alarmsetup ajoute à la table ses index (les alarmes échues à classer,
-- celles d'un patient, les noms), sans lesquels une table de beaucoup
-- d'alarmes est relue en entier à chaque « effacer » et chaque « fermer ». Sur
-- une table Alarmes déjà là, il les ajoute aussi ; sans ce droit, il dit
-- l'instruction ALTER TABLE à lancer.
GRANT CREATE, INDEX ON Alarmes TO 'alarmes_admin'@'%';
